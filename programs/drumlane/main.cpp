/*
 * Passes the command line to RunDrumlane and returns its exit code.
 */
#include "programs/drumlane/drumlane.h"

int main(int argc, char** argv) { return pl::cutter::RunDrumlane(argc, argv); }
