/*
 * Lets a newly started instance pass a file path to the running window over a local socket named
 * after the instance lock. The running window creates a TFileHandoverServer on HandoverSocketPath;
 * it drops connections from other users and passes each non-empty trimmed line to the callback.
 * HandOverFile sends one absolute, normalised path ending in a newline and waits for the window to
 * close the connection.
 */
#include "app/file_handover.h"

#include <QLocalServer>
#include <QLocalSocket>

#include "platform/peer_user.h"

namespace vlfw {
namespace {

constexpr qint64 kMaxPathBytes = 4096;
constexpr int kWaitMs = 1000;

}  // namespace

std::filesystem::path HandoverSocketPath(const std::filesystem::path& instanceLock) {
  std::filesystem::path socket = instanceLock;
  socket += ".files";
  return socket;
}

TFileHandoverServer::TFileHandoverServer(const std::filesystem::path& socket, TReceived received)
    : server_(std::make_unique<QLocalServer>()), received_(std::move(received)) {
  const QString name = QString::fromStdString(socket.string());
  // Clears a socket file left by an instance that ended without closing it, which would otherwise
  // make listen fail.
  QLocalServer::removeServer(name);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_.get(), &QLocalServer::newConnection, this, &TFileHandoverServer::Accept);
  server_->listen(name);
}

TFileHandoverServer::~TFileHandoverServer() {
  server_->close();
}

void TFileHandoverServer::Accept() {
  while (QLocalSocket* connection = server_->nextPendingConnection()) {
    // Each connection deletes itself once it disconnects, whether it was aborted, fully read or
    // closed by the peer.
    connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
    if (!PeerIsCurrentUser(static_cast<int>(connection->socketDescriptor()))) {
      connection->abort();
      continue;
    }
    // One line, the path; anything longer than a path can be is dropped unread.
    const auto readPath = [this, connection] {
      if (!connection->canReadLine()) {
        // With no line break yet, more than kMaxPathBytes waiting cannot be a path, so the
        // connection is dropped instead of buffered further.
        if (connection->bytesAvailable() > kMaxPathBytes) connection->abort();
        return;
      }
      const QByteArray line = connection->readLine(kMaxPathBytes + 1).trimmed();
      connection->disconnectFromServer();
      if (!line.isEmpty()) received_(line.toStdString());
    };
    connect(connection, &QLocalSocket::readyRead, this, readPath);
    readPath();  // the line may have come with the connection
  }
}

bool HandOverFile(const std::filesystem::path& socket, const std::string& path) {
  if (!IsOwnSocket(socket)) return false;
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return false;
  QLocalSocket connection;
  connection.connectToServer(QString::fromStdString(socket.string()));
  // Each wait is capped at one second, so a window that has stopped answering delays the new
  // instance only briefly.
  if (!connection.waitForConnected(kWaitMs)) return false;
  connection.write(QByteArray::fromStdString(absolute.lexically_normal().string() + "\n"));
  if (!connection.waitForBytesWritten(kWaitMs)) return false;
  // The window closes the connection once it has the line.
  connection.waitForDisconnected(kWaitMs);
  return true;
}

}  // namespace vlfw
