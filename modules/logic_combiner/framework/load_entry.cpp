// The Windows load entry of an older-generation deliverable: it accepts every
// notification and does nothing else. Other platforms need no entry.
#if defined(_WIN32)
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
