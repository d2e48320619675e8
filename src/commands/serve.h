// census serve, the command: one server per folder, found again through
// the user's running note; the browser let in through a launch file of the
// user's alone, never through a command line that every user can read.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "os/platform.h"
#include "save/file_system.h"

namespace census {

// What serves the folder once it listens: the site and its carrier, which
// the program gives the command.
class FolderServer {
 public:
  virtual ~FolderServer() = default;
  // The port listened on.
  virtual int port() const = 0;
  // "/s/SECRET": where the pages start.
  virtual std::string root() const = 0;
  // "/launch/SECRET", which lets one browser in once, within two minutes;
  // nullopt where the random source cannot be read.
  virtual std::optional<std::string> newLaunch() = 0;
  // Serves until SIGINT or SIGTERM.
  virtual void run() = 0;
};

// Listens on 127.0.0.1:port (0 for any free port), or returns null and says
// why in *reason ("cannot listen on 127.0.0.1:8642: the port is in use by
// another program").
using FolderServerMaker =
    std::function<std::unique_ptr<FolderServer>(int port, std::string* reason)>;

// The command: serves the working directory at http://127.0.0.1:PORT/
// until stopped, and says how to go in: a launch file in the user's own
// folder, which open_browser opens. Where census serve already serves the
// folder, open_browser hands the browser a new launch of that one instead.
// Returns kExitSuccess once stopped, kExitUsage where the port cannot be
// had, kExitFailure where a running server cannot be asked for a launch.
int runServe(FileSystem& files, Platform& platform, int port, bool open_browser,
             std::ostream& errors, const FolderServerMaker& make_server);

// The page of a launch file: it leads the browser to address at once.
std::string launchPage(const std::string& address);

}  // namespace census
