// A module of one function and nothing else (no static objects, no libraries of its own), which the
// dynamic loader can unload again, for the tests of loading modules at their first use.
extern "C" __attribute__((visibility("default"))) int ulvSmallModuleAnswer()
{
    return 42;
}
