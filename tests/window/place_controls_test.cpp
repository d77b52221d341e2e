// The main window's controls placed from the layout table, as both front ends place them.
#include "window/place_controls.h"

#include <gtest/gtest.h>

#include <map>

namespace vlfw::layout {
namespace {

// Text sizes a front end would measure; controls not named measure 10 x 12.
TMeasure Measuring(std::map<TControl, TExtent> sizes) {
  return [sizes](TControl control) {
    const auto found = sizes.find(control);
    return found != sizes.end() ? found->second : TExtent{10, 12};
  };
}

TEST(PlaceControls, ScalesLikeMulDiv) {
  struct TCase {
    int Length, Dpi, Expected;
  };
  for (const TCase& c : {TCase{12, 96, 12}, TCase{25, 144, 38}, TCase{-25, 144, -38},
                         TCase{1, 120, 1}, TCase{784, 192, 1568}}) {
    EXPECT_EQ(Scale(c.Length, c.Dpi), c.Expected) << c.Length << " at " << c.Dpi;
  }
}

TEST(PlaceControls, AnchoredControlsFollowTheWidthAndTheRestStays) {
  struct TCase {
    int Dpi, ExtraWidth;
  };
  for (const TCase& c : {TCase{96, 0}, TCase{96, 150}, TCase{144, 0}, TCase{144, 60}}) {
    const int width = Scale(kClientWidth, c.Dpi) + c.ExtraWidth;
    const auto rects = PlaceControls(width, c.Dpi, Measuring({}));
    auto s = [&](int length) { return Scale(length, c.Dpi); };
    const int groupTop = s(kGroupTop);
    SCOPED_TRACE(testing::Message() << c.Dpi << " dpi, " << c.ExtraWidth << " wider");
    EXPECT_EQ(rects[ctFileGroup], (TRect{0, groupTop, width, s(kGroupHeight)}));
    EXPECT_EQ(rects[ctUpdateDevices], (TRect{s(12), groupTop + s(19), s(219), s(25)}));
    EXPECT_EQ(rects[ctFileBox], (TRect{s(237), groupTop + s(21), s(432) + c.ExtraWidth, s(21)}));
    EXPECT_EQ(rects[ctOpenButton].Left, s(675) + c.ExtraWidth);
    EXPECT_EQ(rects[ctLoadButton].Left, s(706) + c.ExtraWidth);
    // Right-aligned labels end at their places, moved with the right edge.
    EXPECT_EQ(rects[ctVersionValue].Right(), s(769) + c.ExtraWidth);
    EXPECT_EQ(rects[ctVersionCaption].Right(), s(668) + c.ExtraWidth);
    EXPECT_EQ(rects[ctDateCaption], (TRect{s(12), groupTop + s(47), 10, s(19)}));
    EXPECT_EQ(rects[ctAutoWrite], (TRect{s(12), groupTop + s(71), s(209), s(kCheckHeight)}));
    EXPECT_EQ(rects[ctComPorts].Left, s(614));
  }
}

TEST(PlaceControls, TextsWiderThanLaidOutPushOrGrowUpToTheirNeighbours) {
  const auto rects = PlaceControls(kClientWidth, 96,
                                   Measuring({{ctAutoWrite, {240, 0}},
                                              {ctStartApp, {400, 0}},
                                              {ctDateCaption, {150, 22}},
                                              {ctVersionValue, {200, 16}},
                                              {ctVersionCaption, {90, 19}}}));
  // A check box grows to its caption, up to the next control of its row.
  EXPECT_EQ(rects[ctAutoWrite].Width, 240);
  EXPECT_EQ(rects[ctStartApp].Right(), 472 - 4);
  EXPECT_EQ(rects[ctDisableFtdi].Width, 216);  // a short caption keeps the laid-out width
  // The date value moves right of a long caption; a label is as high as its text.
  EXPECT_EQ(rects[ctDateValue].Left, 12 + 150 + panel::kValueGap);
  EXPECT_EQ(rects[ctDateCaption].Height, 22);
  // The version caption yields to a long value.
  EXPECT_EQ(rects[ctVersionValue].Left, 769 - 200);
  EXPECT_EQ(rects[ctVersionCaption].Right(), 769 - 200 - 4);
  EXPECT_EQ(rects[ctVersionCaption].Width, 90);
}

TEST(PlaceControls, ANarrowWindowNeverGivesANegativeSize) {
  const auto rects = PlaceControls(100, 96, Measuring({}));
  for (const TRect& r : rects) {
    EXPECT_GE(r.Width, 0);
    EXPECT_GE(r.Height, 0);
  }
}

}  // namespace
}  // namespace vlfw::layout
