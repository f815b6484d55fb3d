// A shared library that exports functions but no plug-in entry: the scan
// must pass it by without running it.
extern "C" __attribute__((visibility("default"))) int notAPlugInAnswer()
{
    return 42;
}
