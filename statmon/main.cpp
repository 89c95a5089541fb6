// The status monitor program: started with a verb by the driver or the
// user. The verbs arrive with the status monitor's own work; until then it
// names what it does not know.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: statmon VERB [ARGS]\n");
    return 2;
  }
  std::fprintf(stderr, "statmon: verb \"%s\" is not available in this build\n", argv[1]);
  return 1;
}
