// The main window on a screen scaled to 150 %. Places in our window calls are device
// pixels: dialog units grow with the screen, and the data group's shift stays 110 pixels.
// Qt shows the window in logical pixels, a pixel and a half each; what it shows is read
// here from Qt itself. A binary of its own, since Qt takes the scale when the application
// object is made: this file's main() sets it first.
#include <QtGui/QFontMetrics>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/resources.h"
#include "platform/ui/icon.h"
#include "platform/ui/qt/qt_windows.h"
#include "platform/ui/ui_platform.h"
#include "tests/support/dialog_fixture.h"

bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

void PrintTo(const RECT& r, std::ostream* os) {
  *os << r.left << "," << r.top << " " << (r.right - r.left) << "x" << (r.bottom - r.top);
}

namespace {

constexpr qreal kScale = 1.5;

class MainDialogScaledQtTest : public DialogFixture {
 protected:
  void SetUp() override {
    DialogFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(tarvello_qt::PixelRatio(Window()), kScale) << "the screen is not scaled";
  }

  QWidget* Window() const { return tarvello_qt::WidgetForHandle(dialog.m_hWnd); }
  QWidget* Widget(int id) const { return tarvello_qt::WidgetForHandle(::GetDlgItem(dialog.m_hWnd, id)); }

  // The control's place in the dialog's client area as the application reads it.
  RECT PlaceInDialog(int id) const {
    RECT r{};
    dialog.GetDlgItem(id)->GetWindowRect(&r);
    dialog.ScreenToClient(&r);
    return r;
  }


  // Qt shows the widget where `device` says, to the nearest logical pixel: each edge, in
  // device pixels, within half a logical pixel.
  static void ExpectShownAt(const QWidget* widget, const RECT& device) {
    const QRect g = widget->geometry();
    const qreal half = kScale / 2;
    EXPECT_NEAR(g.left() * kScale, device.left, half);
    EXPECT_NEAR(g.top() * kScale, device.top, half);
    EXPECT_NEAR((g.left() + g.width()) * kScale, device.right, half);
    EXPECT_NEAR((g.top() + g.height()) * kScale, device.bottom, half);
  }
};

TEST_F(MainDialogScaledQtTest, TheDataGroupMoves110DevicePixelsAndTheTemplatePlacesScale) {
  for (int id : {IDC_DATA_GROUP, IDC_DATA_BUTTON}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(PlaceInDialog(id), TemplatePlace(dialog, id, 110));
    ExpectShownAt(Widget(id), TemplatePlace(dialog, id, 110));
  }
  for (int id : {IDC_LOG_EDIT, IDC_PROGRESS_BAR, IDC_PERCENT_LABEL, IDC_FIRMWARE_GROUP, IDC_FIRMWARE_BUTTON}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(PlaceInDialog(id), TemplatePlace(dialog, id));
    ExpectShownAt(Widget(id), TemplatePlace(dialog, id));
  }

  // The client area is the template's size in device pixels.
  RECT client{};
  dialog.GetClientRect(&client);
  RECT size{0, 0, 285, 169};
  dialog.MapDialogRect(&size);
  EXPECT_EQ(client, size);
  EXPECT_NEAR(Window()->width() * kScale, size.right, kScale / 2);
  EXPECT_NEAR(Window()->height() * kScale, size.bottom, kScale / 2);
}

TEST_F(MainDialogScaledQtTest, DialogUnitsFollowTheFontAtTheScreensScale) {
  // Four horizontal units are the font's average letter width, eight vertical ones its
  // height, both in device pixels (to the nearest).
  RECT base{0, 0, 4, 8};
  dialog.MapDialogRect(&base);
  QFontMetricsF metrics(Window()->font());
  const qreal letters =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  EXPECT_NEAR(base.right, letters / 52 * kScale, 1.0);
  EXPECT_NEAR(base.bottom, metrics.height() * kScale, 1.0);
}

// A place the program sets reads back exactly, although Qt can only hold every other
// device pixel; a place Qt sets reads back in device pixels.
TEST_F(MainDialogScaledQtTest, PlacesReadBackInDevicePixels) {
  CWnd* bar = dialog.GetDlgItem(IDC_PROGRESS_BAR);
  for (const RECT& place : {RECT{187, 33, 298, 74}, RECT{1, 1, 2, 2}, RECT{-7, -4, 0, 3}, RECT{0, 0, 0, 0}}) {
    SCOPED_TRACE(testing::PrintToString(place));
    bar->MoveWindow(&place, TRUE);
    EXPECT_EQ(PlaceInDialog(IDC_PROGRESS_BAR), place);
    RECT client{};
    bar->GetClientRect(&client);
    EXPECT_EQ(client, (RECT{0, 0, place.right - place.left, place.bottom - place.top}));
    ExpectShownAt(Widget(IDC_PROGRESS_BAR), place);
  }
  // Moved by Qt, it keeps its size in device pixels.
  bar->MoveWindow(40, 20, 111, 41, TRUE);
  Widget(IDC_PROGRESS_BAR)->move(31, 9);
  EXPECT_EQ(PlaceInDialog(IDC_PROGRESS_BAR), (RECT{47, 14, 47 + 111, 14 + 41}));
  // Resized by Qt as well, the logical edges are converted.
  Widget(IDC_PROGRESS_BAR)->resize(11, 5);
  EXPECT_EQ(PlaceInDialog(IDC_PROGRESS_BAR), (RECT{47, 14, 63, 21}));
}

TEST_F(MainDialogScaledQtTest, MinimisedWindowPaintsTheIconInTheMiddleAtTheScreensSize) {
  EXPECT_EQ(GetSystemMetrics(SM_CXICON), 48);
  EXPECT_EQ(GetSystemMetrics(SM_CYICON), 48);
  QWidget* window = Window();
  window->showMinimized();
  ASSERT_TRUE(dialog.IsIconic());
  RECT client{};
  dialog.GetClientRect(&client);
  QImage image(client.right, client.bottom, QImage::Format_ARGB32);
  image.setDevicePixelRatio(kScale);
  image.fill(Qt::magenta);
  window->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
  const int x = (client.right - 48 + 1) / 2;
  const int y = (client.bottom - 48 + 1) / 2;
  // The arrow's green stands in the icon's lower half; beside the icon is the background.
  QColor inside = image.pixelColor(x + 24, y + 33);
  EXPECT_GT(inside.green(), inside.red() + 60) << inside.name().toStdString();
  QColor beside = image.pixelColor(x - 4, y + 33);
  EXPECT_FALSE(beside.green() > beside.red() + 60) << beside.name().toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  // One scale for every screen, whatever the environment asked for.
  unsetenv("QT_SCREEN_SCALE_FACTORS");
  unsetenv("QT_ENABLE_HIGHDPI_SCALING");
  setenv("QT_SCALE_FACTOR", "1.5", 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  UiPlatform platform(argc, argv, UiChatter::Silenced);
  return RUN_ALL_TESTS();
}
