// The Windows load entry: it notes the library's handle and accepts every
// notification. Nothing reads the handle; other platforms need no entry.
#if defined(_WIN32)
#include <windows.h>

namespace {
HINSTANCE libraryHandle = nullptr;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD, LPVOID) {
    libraryHandle = instance;
    return TRUE;
}
#endif
