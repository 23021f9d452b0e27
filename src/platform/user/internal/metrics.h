// Sizes of the non-client parts and the screen defaults of the headless system
// (those of a 96-dpi desktop).
#pragma once

namespace platform::user::metrics {
constexpr int kBorder = 1;
constexpr int kFixedFrame = 3;
constexpr int kSizeFrame = 4;
constexpr int kClientEdge = 2;
constexpr int kStaticEdge = 1;
constexpr int kCaption = 23;
constexpr int kSmallCaption = 17;
constexpr int kMenuBar = 20;
constexpr int kScrollBar = 17;
constexpr int kIcon = 32;
constexpr int kSmallIcon = 16;
constexpr int kDoubleClickMs = 500;
constexpr int kDoubleClickSlop = 2;  // half of SM_CXDOUBLECLK
constexpr int kMinimisedWidth = 160;
constexpr int kMinimisedHeight = 28;
}  // namespace platform::user::metrics
