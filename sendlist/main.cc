/*
 * Hands the command line to the shared driver with sendlist's parameters.
 */
#include "frame/driver.h"
#include "sendlist/tool.h"

int main(int argc, char** argv) { return frame::Main(sendlist::kTool, argc, argv); }
