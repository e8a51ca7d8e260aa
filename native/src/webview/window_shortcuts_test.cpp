/*
 * Checks the two pure rules, key press to shortcut and zoom level to next level, with tables of
 * plain values, so no window or display is needed. One test feeds key and modifier pairs to
 * shortcut_for, a second feeds single levels to zoom_after, and a third feeds zoom_after its own
 * results until they stop changing. The expectations do not stop a test, so one run reports every
 * row that fails.
 */
#include "webview/window_shortcuts.h"

#include <gtest/gtest.h>

namespace tembrix::webview {
namespace {

using webview::Shortcut;
using webview::shortcut_for;
using webview::zoom_after;

constexpr auto ctrl = GDK_CONTROL_MASK;
constexpr auto shift = GDK_SHIFT_MASK;

// Joining masks with | gives an integer, which C++ does not turn back into the enum by itself.
GdkModifierType mods(unsigned bits) { return GdkModifierType(bits); }

TEST(WindowShortcuts, KeysAndModifiers) {
  struct Case {
    guint keyval;
    unsigned modifiers;
    Shortcut expected;
    const char* what;
  };
  // Caps Lock turns the key into GDK_KEY_W just as Shift does, so the upper-case keyval alone
  // decides nothing: with GDK_LOCK_MASK it must close, with GDK_SHIFT_MASK it must not.
  const Case cases[] = {
      {GDK_KEY_w, ctrl, Shortcut::close, "Ctrl+W"},
      {GDK_KEY_W, ctrl | GDK_LOCK_MASK, Shortcut::close, "Ctrl+W with Caps Lock"},
      {GDK_KEY_w, ctrl | GDK_MOD2_MASK, Shortcut::close, "Ctrl+W with Num Lock"},
      {GDK_KEY_W, ctrl | shift, Shortcut::none, "Ctrl+Shift+W is not Ctrl+W"},
      {GDK_KEY_w, 0, Shortcut::none, "W alone is typing"},
      {GDK_KEY_w, shift, Shortcut::none, "Shift+W is typing"},
      {GDK_KEY_w, ctrl | GDK_MOD1_MASK, Shortcut::none, "Ctrl+Alt+W"},
      {GDK_KEY_w, ctrl | GDK_SUPER_MASK, Shortcut::none, "Ctrl+Super+W"},
      {GDK_KEY_plus, ctrl | shift, Shortcut::zoom_in, "Ctrl+plus, typed with Shift"},
      {GDK_KEY_plus, ctrl, Shortcut::zoom_in, "Ctrl+plus on a layout with a plus key"},
      {GDK_KEY_equal, ctrl, Shortcut::zoom_in, "Ctrl+= (the plus key without Shift)"},
      {GDK_KEY_KP_Add, ctrl, Shortcut::zoom_in, "Ctrl+keypad plus"},
      {GDK_KEY_minus, ctrl, Shortcut::zoom_out, "Ctrl+minus"},
      {GDK_KEY_underscore, ctrl | shift, Shortcut::zoom_out, "Ctrl+minus with Shift held"},
      {GDK_KEY_KP_Subtract, ctrl, Shortcut::zoom_out, "Ctrl+keypad minus"},
      {GDK_KEY_0, ctrl, Shortcut::zoom_reset, "Ctrl+0"},
      {GDK_KEY_0, ctrl | shift, Shortcut::zoom_reset, "Ctrl+0 where digits need Shift"},
      {GDK_KEY_KP_0, ctrl | GDK_MOD2_MASK, Shortcut::zoom_reset, "Ctrl+keypad 0"},
      {GDK_KEY_plus, 0, Shortcut::none, "plus alone is typing"},
      {GDK_KEY_minus, ctrl | GDK_MOD1_MASK, Shortcut::none, "Ctrl+Alt+minus"},
      {GDK_KEY_0, GDK_MOD1_MASK, Shortcut::none, "Alt+0"},
      {GDK_KEY_1, ctrl, Shortcut::none, "Ctrl+1"},
      {GDK_KEY_q, ctrl, Shortcut::none, "Ctrl+Q quits nothing here"},
      {GDK_KEY_c, ctrl, Shortcut::none, "Ctrl+C stays the page's copy"},
      {GDK_KEY_a, ctrl, Shortcut::none, "Ctrl+A stays the page's select-all"},
      {GDK_KEY_Control_L, ctrl, Shortcut::none, "Ctrl itself"},
  };
  for (const auto& c : cases) EXPECT_EQ(shortcut_for(c.keyval, mods(c.modifiers)), c.expected) << c.what;
}

TEST(WindowShortcuts, ZoomSteps) {
  struct Case {
    Shortcut shortcut;
    double from;
    double to;
  };
  // The rows bound the tolerance around a step: 1.098 is 0.002 below 1.1 and counts as 1.1, so it
  // goes on to 1.25, while 1.05 is 0.05 below and stops at 1.1.
  const Case cases[] = {
      {Shortcut::zoom_in, 1.0, 1.1},    {Shortcut::zoom_in, 1.1, 1.25},   {Shortcut::zoom_in, 2.5, 3.0},
      {Shortcut::zoom_in, 3.0, 3.0},     // the upper bound holds
      {Shortcut::zoom_in, 1.05, 1.1},    // between steps: the next one up
      {Shortcut::zoom_in, 1.098, 1.25},  // a hair off a step counts as that step
      {Shortcut::zoom_in, 4.0, 4.0},     // above the steps: never smaller
      {Shortcut::zoom_out, 1.0, 0.9},   {Shortcut::zoom_out, 0.67, 0.5},  {Shortcut::zoom_out, 0.5, 0.5},
      {Shortcut::zoom_out, 1.05, 1.0},  {Shortcut::zoom_out, 0.3, 0.3},  // below the steps: never larger
      {Shortcut::zoom_reset, 2.5, 1.0}, {Shortcut::zoom_reset, 0.5, 1.0}, {Shortcut::zoom_reset, 1.0, 1.0},
      {Shortcut::close, 1.25, 1.25},    {Shortcut::none, 0.8, 0.8},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(zoom_after(c.shortcut, c.from), c.to) << int(c.shortcut) << " from " << c.from;
}

TEST(WindowShortcuts, ZoomWalksEveryStepBothWays) {
  double level = 1.0;
  int steps_in = 0;
  // Ends when zoom_after hands back exactly the level it was given, so both bounds must return
  // their input unchanged or the loop never finishes.
  for (double next; (next = zoom_after(Shortcut::zoom_in, level)) != level; level = next) ++steps_in;
  EXPECT_DOUBLE_EQ(level, 3.0);
  int steps_out = 0;
  for (double next; (next = zoom_after(Shortcut::zoom_out, level)) != level; level = next) ++steps_out;
  EXPECT_DOUBLE_EQ(level, 0.5);
  // From 1.0 up there are 7 steps; the way down takes those 7 and 5 more below 1.0, so a step
  // added to or removed from the list changes these counts.
  EXPECT_EQ(steps_in, 7);
  EXPECT_EQ(steps_out, 12);
}

}  // namespace
}  // namespace tembrix::webview
