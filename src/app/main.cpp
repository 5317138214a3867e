// The program's entry: a huge-page heap first (large catalogs load much faster from it), then the
// application.
#include "app/ULVFotosApp.h"
#include "platform/HugePageHeap.h"

int main(int argc, char** argv)
{
    ulv::restartWithHugePageHeap(argv);
    return ulv::app::ULVFotosApp::main(argc, argv);
}
