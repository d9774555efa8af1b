/*
 * Passes the command line and boardlog's parameters to the frame's driver, whose result becomes
 * the exit code.
 */
#include "boardlog/tool.h"
#include "frame/driver.h"

int main(int argc, char** argv) { return frame::Main(boardlog::kTool, argc, argv); }
