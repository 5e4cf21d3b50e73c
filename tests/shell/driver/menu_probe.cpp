// A hook that the driver places on the program's GUI thread: menus cannot be
// read from another process under Wine, so the check state is read in the
// program's own thread and handed back through a window property.
#include <windows.h>

extern "C" __declspec(dllexport) LRESULT CALLBACK MenuProbeHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const CWPSTRUCT* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    static const UINT probe = RegisterWindowMessageW(L"TrvDriverMenuProbe");
    if (sent->message == probe) {
      HMENU menu = GetMenu(sent->hwnd);
      const UINT state = menu ? GetMenuState(menu, static_cast<UINT>(sent->wParam), MF_BYCOMMAND) : ~0u;
      // 1 unreadable, 2 unchecked, 3 checked; 0 stays "no answer".
      const ULONG_PTR answer = state == ~0u ? 1 : (state & MF_CHECKED) ? 3 : 2;
      SetPropW(sent->hwnd, L"TrvDriverMenuState", reinterpret_cast<HANDLE>(answer));
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}
