// What the Qt window shows that our window layer does not tell: its frame's buttons, the
// icon as the window system takes it, and the icon painted in the minimised window.
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include "platform/ui/qt/qt_windows.h"
#include "tests/support/dialog_fixture.h"

class MainDialogQtTest : public DialogFixture {};

TEST_F(MainDialogQtTest, TheWindowShowsTheApplicationIcon) {
  QIcon shown = tarvello_qt::WidgetForHandle(dialog.m_hWnd)->windowIcon();
  ASSERT_FALSE(shown.isNull());
  EXPECT_TRUE(shown.availableSizes().contains(QSize(24, 24)));
}

TEST_F(MainDialogQtTest, WindowIsFixedSizeWithACloseBoxOnly) {
  QWidget* window = tarvello_qt::WidgetForHandle(dialog.m_hWnd);
  Qt::WindowFlags flags = window->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_LE((window->geometry().center() - screen.center()).manhattanLength(), 4);
}

TEST_F(MainDialogQtTest, MinimisedWindowPaintsTheIconInTheMiddle) {
  QWidget* window = tarvello_qt::WidgetForHandle(dialog.m_hWnd);
  window->showMinimized();
  ASSERT_TRUE(dialog.IsIconic());
  QImage image(window->size(), QImage::Format_ARGB32);
  image.fill(Qt::magenta);
  window->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
  // The icon is drawn at its standard size, centred; the erased background is not magenta.
  int x = (window->width() - 32 + 1) / 2;
  int y = (window->height() - 32 + 1) / 2;
  EXPECT_NE(image.pixelColor(2, 2), QColor(Qt::magenta));
  // The arrow's green stands in the icon's lower half.
  QColor centre = image.pixelColor(x + 16, y + 22);
  EXPECT_GT(centre.green(), centre.red() + 60) << centre.name().toStdString();
}

