#pragma once
#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class QLocalServer;

namespace vlfw {

// A second start with an image file (the desktop entry's %f) hands the file to the running
// window instead of dropping it. The window listens on a local socket beside its instance lock;
// only the same user is heard, and only one path a connection.
std::filesystem::path HandoverSocketPath(const std::filesystem::path& instanceLock);

class TFileHandoverServer final : public QObject {
 public:
  using TReceived = std::function<void(const std::string& path)>;
  // Listens at `socket` (a stale one is removed: the caller holds the instance lock). Without a
  // socket the window works as before; nothing is handed over.
  TFileHandoverServer(const std::filesystem::path& socket, TReceived received);
  ~TFileHandoverServer() override;

 private:
  void Accept();
  std::unique_ptr<QLocalServer> server_;
  TReceived received_;
};

// Sends `path` (made absolute here) to the window listening at `socket`; false when no window of
// this user listens there or it did not take the path within a second.
bool HandOverFile(const std::filesystem::path& socket, const std::string& path);

}  // namespace vlfw
