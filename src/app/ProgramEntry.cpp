// The entry of the program library, which the launcher (main.cpp) loads and calls.
#include "app/ULVFotosApp.h"

extern "C" __attribute__((visibility("default"))) int ulvFotosMain(int argc, char** argv)
{
    return ulv::app::ULVFotosApp::main(argc, argv);
}
