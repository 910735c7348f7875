// A fixture for whole update runs against the in-process test server: the main dialog
// (DialogFixture), a folder the server serves, a card folder made the current directory,
// and the update host pointed at the server.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/update_host.h"
#include "tests/support/dialog_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

class ServedRunFixture : public DialogFixture {
 protected:
  ServedRunFixture() : server(serverRoot.path()), inCard(card.path()) {
    std::string error;
    EXPECT_TRUE(SetUpdateHost("127.0.0.1:" + std::to_string(server.Port()), &error)) << error;
  }

  void SetUp() override {
    ASSERT_TRUE(server.ok());
    ASSERT_TRUE(inCard.ok());
    DialogFixture::SetUp();
  }

  // Writes `bytes` to `relative` below `root`, making its folders.
  static void Put(const std::string& root, const std::string& relative, const std::string& bytes) {
    ASSERT_TRUE(WriteTreeFile(root, relative, bytes)) << relative;
  }

  ScopedTempDir serverRoot;
  ScopedTempDir card;
  TestServer server;
  ScopedCurrentDir inCard;
};
