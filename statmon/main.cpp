// The status monitor program: started with a verb by the rendering driver,
// the language monitor or the user's logon.
#include <statmon/statmon.h>

int main(int argc, char** argv) { return SM_Main(argc, argv); }
