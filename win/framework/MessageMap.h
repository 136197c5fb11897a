#pragma once

#include <windows.h>

#include <cstddef>

class CCmdTarget;

// One row of a message map: a message (for WM_COMMAND also the notification
// code and the control or command id) and the handler that receives it.
struct MessageMapEntry {
  UINT message;
  UINT code;
  UINT id;
  LRESULT (*invoke)(CCmdTarget& target, WPARAM wParam, LPARAM lParam);
};

// A class's own rows and the map of its base class, searched after them.
struct MessageMap {
  const MessageMap* base;
  const MessageMapEntry* entries;
  size_t count;
};

// Builders for the rows, one per handler shape. The handler is a template
// argument so that each row stays a constant with a plain function pointer.
namespace msgmap {

template <class F>
struct HandlerClass;
template <class T, class R, class... Args>
struct HandlerClass<R (T::*)(Args...)> {
  using type = T;
};

template <auto Handler>
using ClassOf = typename HandlerClass<decltype(Handler)>::type;

template <auto Handler>
LRESULT invokeVoid(CCmdTarget& target, WPARAM, LPARAM) {
  (static_cast<ClassOf<Handler>&>(target).*Handler)();
  return 0;
}

template <auto Handler>
LRESULT invokeTimer(CCmdTarget& target, WPARAM wParam, LPARAM) {
  (static_cast<ClassOf<Handler>&>(target).*Handler)(static_cast<UINT_PTR>(wParam));
  return 0;
}

template <auto Handler>
LRESULT invokeQueryDragIcon(CCmdTarget& target, WPARAM, LPARAM) {
  return reinterpret_cast<LRESULT>((static_cast<ClassOf<Handler>&>(target).*Handler)());
}

template <auto Handler>
constexpr MessageMapEntry onPaint() {
  return {WM_PAINT, 0, 0, &invokeVoid<Handler>};
}

template <auto Handler>
constexpr MessageMapEntry onQueryDragIcon() {
  return {WM_QUERYDRAGICON, 0, 0, &invokeQueryDragIcon<Handler>};
}

template <auto Handler>
constexpr MessageMapEntry onTimer() {
  return {WM_TIMER, 0, 0, &invokeTimer<Handler>};
}

// A menu command, an accelerator or a button click: all arrive as
// WM_COMMAND with code 0 (BN_CLICKED).
template <auto Handler>
constexpr MessageMapEntry onCommand(UINT id) {
  return {WM_COMMAND, BN_CLICKED, id, &invokeVoid<Handler>};
}

template <auto Handler>
constexpr MessageMapEntry onButtonClicked(UINT id) {
  return onCommand<Handler>(id);
}

template <size_t N>
constexpr MessageMap makeMap(const MessageMap* base, const MessageMapEntry (&entries)[N]) {
  return {base, entries, N};
}

}  // namespace msgmap
