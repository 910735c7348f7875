// The folder chooser of the window program, on Qt: where it opens, and what choosing or
// cancelling leaves as the current directory. The test plays the user: it answers the
// chooser once it is open.
#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/core/text_convert.h"
#include "platform/ui/desktop.h"
#include "tests/support/environment.h"
#include "tests/support/temp_dir.h"

namespace {

// Answers the chooser with `answer` as soon as it is open (bounded: after 20 s the test
// gives up and cancels it, which fails the test's own expectations).
void AnswerChooser(std::function<void(QFileDialog*)> answer) {
  auto* timer = new QTimer;
  const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  QObject::connect(timer, &QTimer::timeout, [timer, answer, giveUpAt] {
    auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (chooser == nullptr && std::chrono::steady_clock::now() < giveUpAt) return;
    timer->stop();
    timer->deleteLater();
    if (chooser != nullptr) answer(chooser);
  });
  timer->start(20);
}

}  // namespace

TEST(FolderChooser, OpensWhereRemovableMediaAreMounted) {
  ScopedTempDir root;
  const char* user = std::getenv("USER");
  const std::string previousUser = user != nullptr ? user : "";
  SetEnvironment("USER", "cardowner");
  const std::u16string home = ChooserStartFolder(Utf8ToUtf16(root.path()));
  EXPECT_FALSE(home.empty());
  EXPECT_EQ(home.find(Utf8ToUtf16(root.path())), std::u16string::npos) << "no media folder: the home folder";
  ASSERT_TRUE(WriteTreeFile(root.path(), "run/media/cardowner/CARD/x", ""));
  EXPECT_EQ(Utf16ToUtf8(ChooserStartFolder(Utf8ToUtf16(root.path()))), root.path() + "/run/media/cardowner");
  ASSERT_TRUE(WriteTreeFile(root.path(), "media/cardowner/CARD/x", ""));
  EXPECT_EQ(Utf16ToUtf8(ChooserStartFolder(Utf8ToUtf16(root.path()))), root.path() + "/media/cardowner");
  if (user != nullptr) {
    SetEnvironment("USER", previousUser.c_str());
  } else {
    UnsetEnvironment("USER");
  }
}

TEST(FolderChooser, TheChosenFolderBecomesTheCurrentDirectory) {
  ScopedTempDir card;
  ScopedTempDir elsewhere;
  ScopedCurrentDir inElsewhere(elsewhere.path());
  ASSERT_TRUE(inElsewhere.ok());

  AnswerChooser([](QFileDialog* chooser) { chooser->reject(); });
  EXPECT_EQ(ChooseCurrentFolder(u"選擇記憶卡的資料夾"), FolderChoice::Cancelled);
  EXPECT_EQ(Utf8FromPath(std::filesystem::current_path()), elsewhere.path());

  const QString chosen = QString::fromStdString(card.path());
  QString title;
  AnswerChooser([&](QFileDialog* chooser) {
    title = chooser->windowTitle();
    // In the folder, nothing selected in it: the chooser answers the folder itself.
    chooser->setDirectory(chosen);
    QMetaObject::invokeMethod(chooser, "accept");
  });
  EXPECT_EQ(ChooseCurrentFolder(u"選擇記憶卡的資料夾"), FolderChoice::Entered);
  EXPECT_EQ(Utf8FromPath(std::filesystem::current_path()), card.path());
  EXPECT_EQ(title, QStringLiteral("選擇記憶卡的資料夾"));
}
