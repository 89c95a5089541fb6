// quorlen: the command over the driver set's libraries.
#include "cli.h"

int main(int argc, char** argv) { return cli::Main(argc, argv); }
