/*
 * Checks that errno 0 still makes a failure, EIO, and that Update replaces ok with ENOSPC but
 * keeps that when EFBIG follows.
 */
#include "frame/status.h"

#include <errno.h>
#include <gtest/gtest.h>

namespace frame {
namespace {

TEST(StatusTest, AFailureStaysAFailureAndTheFirstIsKept) {
  EXPECT_FALSE(Status::FromErrno(0).ok()) << "a failure reported without a code";
  EXPECT_EQ(Status::FromErrno(0).code(), EIO);
  Status status;
  status.Update(Status::Ok());
  EXPECT_TRUE(status.ok());
  status.Update(Status::FromErrno(ENOSPC));
  status.Update(Status::FromErrno(EFBIG));
  EXPECT_EQ(status.code(), ENOSPC);
}

}  // namespace
}  // namespace frame
