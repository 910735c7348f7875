// Dialogs on Qt: a template becomes a fixed-size window with its controls placed in dialog
// units, keys behave as in a Windows dialog, and the modal loop serves queued calls.
#include <QtCore/QPointer>
#include <QtGui/QCloseEvent>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPushButton>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ui/qt/qt_icon.h"
#include "platform/ui/qt/qt_windows.h"
#include "platform/ui/window_backend.h"

namespace {

struct BaseUnits {
  int horizontal = 0;
  int vertical = 0;
};

// Dialog base units of a font shown at device pixel ratio `ratio`, in device pixels: the
// average advance of the 52 Latin letters and the font's height, each at that scale and
// rounded. Dialog units so grow with the screen's scale, as the font does.
BaseUnits BaseUnitsOf(const QFont& font, qreal ratio) {
  QFontMetrics metrics(font);
  int advance = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return BaseUnits{static_cast<int>(std::lround(advance * ratio / 52.0)),
                   static_cast<int>(std::lround(metrics.height() * ratio))};
}

// A horizontal dialog unit is a quarter of the horizontal base, a vertical one an eighth
// of the vertical base.
int ScaleX(int units, const BaseUnits& base) { return static_cast<int>(std::lround(units * base.horizontal / 4.0)); }
int ScaleY(int units, const BaseUnits& base) { return static_cast<int>(std::lround(units * base.vertical / 8.0)); }

QFont TemplateFont(const DialogTemplate& t) {
  QFont font(QString::fromUtf16(t.fontFace == nullptr ? u"MS Shell Dlg" : t.fontFace));
  font.setPointSize(t.pointSize > 0 ? t.pointSize : 9);
  if (t.fontWeight >= 600) font.setWeight(QFont::Bold);
  font.setItalic(t.italic);
  return font;
}

}  // namespace

class DialogWidget : public QDialog {
 public:
  explicit DialogWidget(CDialog* owner) : owner_(owner) {}

  void SendCommand(int id, WORD code, HWND control) {
    owner_->WindowProc(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), code), reinterpret_cast<LPARAM>(control));
  }

  void Watch(QWidget* control) { control->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && HandleKey(static_cast<QKeyEvent*>(event), qobject_cast<QWidget*>(watched)))
      return true;
    if (event->type() == QEvent::EnabledChange) GiveBackFocus(qobject_cast<QWidget*>(watched));
    return QDialog::eventFilter(watched, event);
  }

  // Disabling the control that has the focus makes Qt ask here for the next one, since a
  // disabled widget cannot hold the focus. Passed on, a second Enter meant for the button
  // that started a run would reach the log pane and end the dialog. The dialog holds the
  // focus itself instead, for that control, as a Windows dialog leaves it on the
  // disabled control: keys act as they would on it (HandleKey) until it is enabled again
  // and takes the focus back (GiveBackFocus).
  bool focusNextPrevChild(bool next) override {
    QWidget* focused = focusWidget();
    if (focused != nullptr && focused != this && !focused->isEnabled()) {
      focusHeldFor_ = focused;
      setFocus(Qt::OtherFocusReason);
      return true;
    }
    return QDialog::focusNextPrevChild(next);
  }

  void keyPressEvent(QKeyEvent* event) override {
    if (!HandleKey(event, this)) QDialog::keyPressEvent(event);
  }

  // The close box and the system menu's Close send the Cancel command; what ends the
  // dialog is the command's handler.
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    SendCommand(IDCANCEL, 0, nullptr);
  }

  void reject() override { SendCommand(IDCANCEL, 0, nullptr); }
  void accept() override { SendCommand(IDOK, 0, nullptr); }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    tarvello_qt::PaintScope scope(this, &painter);
    owner_->WindowProc(WM_PAINT, 0, 0);
  }

 private:
  // True while the dialog holds the focus for a disabled control.
  bool HoldsFocusForDisabledControl() const { return focusHeldFor_ != nullptr && focusWidget() == this; }

  // A control that was disabled with the focus takes it back once enabled, unless the user
  // has put the focus elsewhere meanwhile.
  void GiveBackFocus(QWidget* control) {
    if (control == nullptr || control != focusHeldFor_ || !control->isEnabled()) return;
    focusHeldFor_ = nullptr;
    if (focusWidget() == this && !control->isHidden()) control->setFocus(Qt::OtherFocusReason);
  }

  // Enter on a push button clicks it; Enter anywhere else sends OK; Escape sends Cancel.
  // While the focus is held for a disabled control, Enter does nothing, as on that control
  // (Space, which clicks a button, has nothing to click on the dialog itself), and Escape
  // still sends Cancel.
  bool HandleKey(QKeyEvent* event, QWidget* target) {
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    switch (event->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (target == this && HoldsFocusForDisabledControl()) return true;
        if (auto* button = qobject_cast<QPushButton*>(target)) {
          if (button->isEnabled()) button->click();
        } else {
          SendCommand(IDOK, 0, nullptr);
        }
        return true;
      case Qt::Key_Escape:
        SendCommand(IDCANCEL, 0, nullptr);
        return true;
      default:
        return false;
    }
  }

  CDialog* owner_;
  // The disabled control that the dialog holds the focus for, if any.
  QPointer<QWidget> focusHeldFor_;
};

struct BackendDialog {
  std::unique_ptr<DialogWidget> widget;
  BaseUnits units;
};

bool OpenBackendDialog(CDialog& owner, const DialogTemplate& t, HWND parent, BackendDialogPtr& window) {
  window.reset(new BackendDialog{std::make_unique<DialogWidget>(&owner), BaseUnits{}});
  DialogWidget* widget = window->widget.get();

  QFont font = TemplateFont(t);
  widget->setFont(font);
  // Sizes and places are worked out in device pixels, as MapDialogRect answers them, and
  // the widgets go to the nearest logical pixels.
  const BaseUnits units = BaseUnitsOf(font, tarvello_qt::PixelRatio(widget));
  window->units = units;
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint;
  if (t.style & WS_CAPTION) flags |= Qt::WindowTitleHint;
  if (t.style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  widget->setWindowFlags(flags);
  widget->setWindowTitle(QString::fromUtf16(t.caption == nullptr ? u"" : t.caption));

  BackendWindowPtr dialog = tarvello_qt::MakeWindow(widget);
  tarvello_qt::FixWindowSize(*dialog, ScaleX(t.cx, units), ScaleY(t.cy, units));

  std::vector<BackendWindowPtr> controls;
  QWidget* previousTabStop = nullptr;
  for (std::size_t i = 0; i < t.controlCount; ++i) {
    const DialogControlTemplate& c = t.controls[i];
    QWidget* control = tarvello_qt::CreateControl(c, widget);
    control->setVisible((c.style & WS_VISIBLE) != 0);
    control->setEnabled((c.style & WS_DISABLED) == 0);
    BackendWindowPtr state = tarvello_qt::MakeWindow(control);
    // Position and size are each scaled on their own.
    const int left = ScaleX(c.x, units);
    const int top = ScaleY(c.y, units);
    tarvello_qt::PlaceWindow(*state, RECT{left, top, left + ScaleX(c.cx, units), top + ScaleY(c.cy, units)});
    controls.push_back(std::move(state));
    widget->Watch(control);
    if (auto* button = qobject_cast<QPushButton*>(control)) {
      int id = c.id;
      QObject::connect(button, &QPushButton::clicked, widget, [widget, id, button] {
        widget->SendCommand(id, BN_CLICKED, tarvello_qt::HandleForWidget(button));
      });
    }
    if (c.style & WS_TABSTOP) {
      if (previousTabStop != nullptr) QWidget::setTabOrder(previousTabStop, control);
      previousTabStop = control;
    }
  }

  if (t.style & DS_CENTER) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen != nullptr) {
      QRect area = screen->availableGeometry();
      widget->move(area.center() - QPoint(widget->width() / 2, widget->height() / 2));
    }
  }

  (void)InitialiseDialog(owner, parent, t, std::move(dialog), std::move(controls), InitialFocus::GivenHere);
  return true;
}

void ShowBackendDialog(BackendDialog& window) { window.widget->show(); }

void RunBackendModalLoop(BackendDialog& window, const std::function<bool()>& /*open: exec ends with done()*/) {
  window.widget->setModal(true);
  // A handler that destroys the dialog ends exec too; nothing of `window` is touched after.
  window.widget->exec();
}

void EndBackendDialog(BackendDialog& window, int result) { window.widget->QDialog::done(result); }

void MapBackendDialogUnits(const BackendDialog& window, RECT* rect) {
  rect->left = ScaleX(rect->left, window.units);
  rect->right = ScaleX(rect->right, window.units);
  rect->top = ScaleY(rect->top, window.units);
  rect->bottom = ScaleY(rect->bottom, window.units);
}

void DestroyBackendDialog(BackendDialog* window) { delete window; }
