#include "commands/serve.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/exit_status.h"
#include "base/text.h"
#include "commands/serve_note.h"
#include "os/running_note.h"
#include "os/web_post.h"

namespace census {
namespace {

// The working directory, as census serve names the folder it serves.
std::string servedFolder() {
  std::error_code ignored;
  const std::u8string directory = std::filesystem::current_path(ignored).u8string();
  return std::string(directory.begin(), directory.end());
}

// "http://127.0.0.1:8642": the server's origin, as a browser names it.
std::string originOf(int port) { return "http://127.0.0.1:" + std::to_string(port); }

// "http://127.0.0.1:8642/": the server, as anyone may be shown it.
std::string publicAddress(int port) { return originOf(port) + "/"; }

// Takes the running note of folder; where a census serve that is still
// starting holds it, waits up to 5 seconds, if told to, for it to write
// its address.
RunningNote::Outcome takeServeNote(RunningNote& note, const std::string& folder, bool wait,
                                   std::string* held_text) {
  const std::string name = serveNoteName(folder);
  std::string reason;
  RunningNote::Outcome outcome = note.take(name, held_text, &reason);
  for (int tries = 0; wait && tries < 50 && outcome == RunningNote::Outcome::kHeldByAnother &&
                      !servedAddress(*held_text, folder);
       ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    held_text->clear();
    outcome = note.take(name, held_text, &reason);
  }
  return outcome;
}

// Where the window closes as census ends (a shortcut's), keeps it open
// until a key is pressed, so that the message above it can be read.
void keepWindowUntilKey(Platform& platform, std::ostream& errors) {
  if (!platform.windowClosesOnExit()) return;
  platform.showWindow();
  errors << "census: press any key to close this window\n" << std::flush;
  platform.waitForKey();
}

bool isLaunchPath(std::string_view path) {
  constexpr std::string_view kStart = "/launch/";
  return path.starts_with(kStart) && path.size() == kStart.size() + 32 &&
         isLowerHex(path.substr(kStart.size()));
}

// A new launch of the server at address (one a running note holds), asked
// of the server itself; nullopt, with *reason, where it does not give one.
std::optional<std::string> launchOfRunningServer(const std::string& address, std::string* reason) {
  const int port = portOfServedAddress(address);
  WebPost post;
  post.secure = false;
  post.host = "127.0.0.1";
  post.port = static_cast<std::uint16_t>(port);
  post.target = address.substr(originOf(port).size()) + "launch";
  post.headers = {{"Origin", originOf(port)}, {"Content-Type", "text/plain"}};
  post.timeout = std::chrono::seconds(10);
  const WebAnswer answer = postToWeb(post);
  std::string path = answer.body.substr(0, answer.body.find('\n'));
  if (answer.failure == WebFailure::kNone && answer.status == 200 && isLaunchPath(path)) {
    return publicAddress(port) + path.substr(1);
  }
  *reason = answer.failure != WebFailure::kNone
                ? answer.reason
                : "it answered with status " + std::to_string(answer.status);
  return std::nullopt;
}

// Writes the launch page of address into the folder's launch file, the
// user's alone: *file is where; false, with *reason, where it cannot.
bool writeLaunchFile(const std::string& identity, const std::string& address, std::string* file,
                     std::string* reason) {
  return writePrivateFile(serveNoteName(identity) + ".html", launchPage(address), file, reason);
}

// Hands the browser the launch address in a file of the user's own, and
// says what it did. Where no browser opens and census ends next, a
// shortcut's window waits for a key so that the words can be read; a
// server about to serve keeps its window open by serving.
enum class AfterLaunch { kServe, kEnd };
void openLaunch(const std::string& launch_file, Platform& platform, std::ostream& errors,
                AfterLaunch after) {
  if (platform.openInBrowser(launch_file)) {
    errors << "census: opened it in the browser\n" << std::flush;
  } else {
    errors << "census: no browser to open; open " << visibleText(launch_file)
           << " in one within two minutes\n"
           << std::flush;
    if (after == AfterLaunch::kEnd) keepWindowUntilKey(platform, errors);
  }
}

int openRunningServer(const std::string& address, const std::string& folder,
                      const std::string& identity, Platform& platform, std::ostream& errors) {
  const int port = portOfServedAddress(address);
  errors << "census: census serve already serves " << visibleText(folder) << " at "
         << publicAddress(port) << "\n"
         << std::flush;
  std::string reason;
  const std::optional<std::string> launch = launchOfRunningServer(address, &reason);
  std::string launch_file;
  if (!launch || !writeLaunchFile(identity, *launch, &launch_file, &reason)) {
    errors << "census: cannot let the browser in: " << safeForScreen(reason) << "\n";
    keepWindowUntilKey(platform, errors);
    return kExitFailure;
  }
  openLaunch(launch_file, platform, errors, AfterLaunch::kEnd);
  return kExitSuccess;
}

}  // namespace

std::string launchPage(const std::string& address) {
  std::string escaped;
  appendMarkupEscaped(escaped, address);
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"referrer\" content=\"no-referrer\">\n"
         "<meta http-equiv=\"refresh\" content=\"0;url=" +
         escaped + "\">\n<title>census</title>\n</head>\n<body>\n<p><a href=\"" + escaped +
         "\">Open census</a> (within two minutes of its start; once).</p>\n</body>\n</html>\n";
}

int runServe(FileSystem& files, Platform& platform, int port, bool open_browser,
             std::ostream& errors, const FolderServerMaker& make_server) {
  // One census serve per folder keeps the running note: a second start
  // with --open (the shortcut's) lets the browser into that one.
  const std::string folder = servedFolder();
  // The note is the folder's however its name was typed: other letters, a
  // link or ".." lead to the same note.
  std::string identity = workingFolderIdentity();
  if (identity.empty()) identity = folder;
  RunningNote note;
  std::string held_text;
  const RunningNote::Outcome outcome = takeServeNote(note, identity, open_browser, &held_text);
  const std::optional<std::string> running = servedAddress(held_text, identity);
  if (open_browser && outcome == RunningNote::Outcome::kHeldByAnother && running) {
    return openRunningServer(*running, folder, identity, platform, errors);
  }
  raiseOpenFileLimit();
  // The server's one thread never waits for another save: a page that
  // saves answers 503 instead, and every other page goes on answering.
  files.setSavePatience(std::chrono::milliseconds(0));
  std::string reason;
  std::unique_ptr<FolderServer> server = make_server(port, &reason);
  if (!server) {
    if (running && portOfServedAddress(*running) == port) {
      reason = "cannot listen on 127.0.0.1:" + std::to_string(port) +
               ": census serve already serves this folder there";
    }
    errors << "census: " << reason << "\n";
    if (open_browser) keepWindowUntilKey(platform, errors);
    return kExitUsage;
  }
  const std::string address = publicAddress(server->port());
  if (outcome == RunningNote::Outcome::kHeld) {
    note.write(serveNoteText(address + server->root().substr(1) + "/", identity));
  }
  platform.showWindow();  // a shortcut's window, started minimized
  // Not an address a terminal would make a link of: the server lets in
  // none but the launch below.
  errors << "census: serving " << visibleText(folder) << " on 127.0.0.1, port " << server->port()
         << "\n";
  const std::optional<std::string> launch = server->newLaunch();
  std::string launch_file;
  const bool handed =
      launch && writeLaunchFile(identity, address + launch->substr(1), &launch_file, &reason);
  if (handed) {
    errors << "census: to go in, open " << visibleText(launch_file)
           << " in a browser within two minutes (census serve --open in this folder lets it in "
              "again)\n";
  } else if (launch) {
    // No private folder: the address itself, which works once.
    errors << "census: to go in, open " << address << launch->substr(1)
           << " in a browser within two minutes; it works once\n";
    if (open_browser) {
      errors << "census: nothing was opened in the browser: its launch goes only through a file "
                "of this user's alone, and "
             << safeForScreen(reason) << "\n";
    }
  }
  errors << "census: press " << stopKeys() << " to stop\n" << std::flush;
  if (open_browser && handed) openLaunch(launch_file, platform, errors, AfterLaunch::kServe);
  server->run();
  // Its launch leads nowhere once the server is gone.
  if (handed) removePrivateFile(launch_file);
  errors << "census: stopped\n" << std::flush;
  return kExitSuccess;
}

}  // namespace census
