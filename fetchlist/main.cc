/*
 * Hands the command line and fetchlist's parameters to the shared driver.
 */
#include "fetchlist/tool.h"
#include "frame/driver.h"

int main(int argc, char** argv) { return frame::Main(fetchlist::kTool, argc, argv); }
