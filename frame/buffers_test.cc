#include "frame/buffers.h"

#include <gtest/gtest.h>

namespace frame {
namespace {

#if !defined(__SANITIZE_ADDRESS__)
TEST(BuffersTest, ABufferGivenBackIsTakenAgainForItsSizeOnly) {
  char* first = nullptr;
  {
    Buffer buffer = TakeBuffer(70001);
    first = buffer.get();
  }
  Buffer other_size = TakeBuffer(70002);
  EXPECT_NE(other_size.get(), first);
  Buffer again = TakeBuffer(70001);
  EXPECT_EQ(again.get(), first);
  Buffer second = TakeBuffer(70001);  // the kept one is taken: a new one
  EXPECT_NE(second.get(), first);
}
#endif

}  // namespace
}  // namespace frame
