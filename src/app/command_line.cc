/*
 * Reads census's command line with CLI11 and runs the one command it names, or the dialogue when
 * none is named. Every subcommand binds its options into one shared CommandSettings. The kCommands
 * table pairs each command's name and help with its option builder, its run function and the way
 * its saves are recorded. runCommandLine refuses stray uses of --version, parses the arguments
 * reversed, and applies checks CLI11 lets through. It then moves into the -C folder, recovers
 * saves, and runs the parsed command under a RecordingSaves tied to that command's way. Each run
 * checks its own option combinations first, and a command's status passes through
 * reportWriteError, so a failed write to standard output becomes a failure.
 */
#include "app/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>

#include "base/text.h"
#include "commands/check.h"
#include "commands/command_files.h"
#include "commands/dhis2.h"
#include "commands/export.h"
#include "commands/history.h"
#include "commands/import.h"
#include "commands/pull.h"
#include "commands/push.h"
#include "commands/report.h"
#include "commands/serve.h"
#include "dialogue/pass_loop.h"
#include "os/moment.h"
#include "os/web_post.h"
#include "web/server.h"

namespace census {
namespace {

// Printed by the --version flag set in runCommandLine; CENSUS_VERSION must expand to a string
// literal, since it is joined to the literals around it by adjacent-literal concatenation.
constexpr std::string_view kVersionText = "census " CENSUS_VERSION
                                          "\n"
                                          "Copyright (c) 2026 the census authors\n"
                                          "License: MIT";

// The help's last lines; the manual is named as this platform has it.
std::string helpFooter() {
  return "With no command, census runs the dialogue: it asks for a number (-1 quits)\n"
         "and an option code from 1 to 10 at each pass; " +
         std::string(manualPointer()) +
         ".\n"
         "Exit status: 0 success, 1 problems in the data, 2 usage or environment.";
}

// The settings of every command; each reads only its own.
struct CommandSettings {
  // Every subcommand binds its options into this one object, so a field's default is shared.
  // history also reads format, and because it only asks whether format is "json", the "csv"
  // default there means text.
  std::string format = "csv";               // export
  std::string period;                       // export for DHIS2
  bool init_mapping = false;                // export for DHIS2
  std::string output;                       // export, report: "" for the default
  std::string input;                        // import
  bool dry_run = false;                     // import
  int port = kDefaultServePort;             // serve
  bool open_browser = false;                // serve
  std::string history_file;                 // history
  bool start_history = false;               // history
  std::string save_number;                  // restore
  std::vector<std::string> restored_files;  // restore
  std::string push_url;                     // push
  std::string token_file;                   // push
  std::string ca_file;                      // push
  // Limited to 1..600 by pushOptions, and turned into std::chrono::seconds when the push and pull
  // requests are built.
  int timeout = 30;                         // push, pull, in seconds
  bool save = false;                        // pull
  std::vector<std::string> keep_mine;       // push
  std::vector<std::string> take_theirs;     // pull
};

// The option builder for check, which takes none, so the table can hold a builder for every
// command.
void noOptions(CLI::App&, CommandSettings&) {}

void exportOptions(CLI::App& command, CommandSettings& settings) {
  // IsMember refuses any other word while parsing, so the run never sees an unknown format.
  // TakeLast keeps the last of repeats in CLI11, but problemOfParsedOptions refuses a repeat
  // afterwards.
  command
      .add_option("--format", settings.format,
                  "csv (the default), json, or for DHIS2 dhis2 (a data value set) or adx")
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"csv", "json", "dhis2", "adx"}))
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  command.add_option("-o,--output", settings.output, "Write to FILE, not to standard output")
      ->type_name("FILE")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  command
      .add_option("--period", settings.period,
                  "For dhis2 and adx: the year of the figures (default: census-dhis2.json's, "
                  "else this year)")
      ->type_name("YEAR")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // Only meaningful with --format dhis2; dhis2Problem refuses it with other formats or together
  // with -o.
  command.add_flag("--init-mapping", settings.init_mapping,
                   "With --format dhis2: write census-dhis2.json with the default codes");
}

// An empty period means --period was not given and the default year is used, so it is no problem;
// any other word must pass isDhis2Year.
std::string periodProblem(const std::string& period) {
  if (period.empty() || isDhis2Year(period)) return "";
  return "--period takes a year, as 2026, not " + quotedForScreen(period);
}

// Where the settings of an export for DHIS2 do not go together, why.
std::string dhis2Problem(const CommandSettings& settings) {
  // The checks run in order and the first problem found is the one reported. For example,
  // "--format csv --init-mapping" stops at the first check, and "--format dhis2 --init-mapping -o
  // out.json" passes the first two and stops at the third. sourceDateEpochProblem is asked only
  // when the settings themselves go together.
  const bool dhis2 = settings.format == "dhis2" || settings.format == "adx";
  if (!dhis2 && (!settings.period.empty() || settings.init_mapping)) {
    return "--period and --init-mapping go with --format dhis2 or adx";
  }
  if (const std::string problem = periodProblem(settings.period); !problem.empty()) {
    return problem;
  }
  if (settings.init_mapping && !settings.output.empty()) {
    return "--init-mapping writes census-dhis2.json itself; -o goes without it";
  }
  return sourceDateEpochProblem();
}

int runDhis2(const CommandSettings& settings, FileSystem& files, std::ostream& out,
             std::ostream& errors) {
  // --init-mapping takes precedence over the export: it only writes the mapping file, using period
  // for it. The caller calls this only when format is dhis2 or adx.
  if (settings.init_mapping) return runInitDhis2Mapping(files, settings.period, out, errors);
  const Dhis2Request request{
      settings.format == "adx" ? Dhis2Format::kAdx : Dhis2Format::kDataValueSet, settings.period};
  return runDhis2Export(files, request, settings.output, out, errors);
}

void reportOptions(CLI::App& command, CommandSettings& settings) {
  // "-" is not a file here; the report's run switches standard output to binary for it, and the
  // empty default means census-report.html.
  command
      .add_option("-o,--output", settings.output,
                  "Write to FILE, not census-report.html; - for standard output")
      ->type_name("FILE")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

void importOptions(CLI::App& command, CommandSettings& settings) {
  command.add_flag("--dry-run", settings.dry_run, "Check and report, but write nothing");
  // Required, so CLI11 refuses an import with no file named; "-" reads standard input, which the
  // run puts in binary mode.
  command.add_option("file", settings.input, "The CSV file, or - for standard input")
      ->type_name("FILE|-")
      ->required();
}

// How census signs in to a DHIS2 server and trusts it.
void serverAccessOptions(CLI::App& command, CommandSettings& settings) {
  // Shared by serve, push and pull, so the three take the same sign-in and trust options.
  command
      .add_option("--token-file", settings.token_file,
                  "Sign in with the API token in FILE (readable by you alone)")
      ->type_name("FILE")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // Windows' secure channel trusts Windows' own store alone: an office's
  // authority goes there, and no option offers what cannot be done.
  if (!webPostTakesCaFile()) return;
  // Where the option is not added, ca_file stays empty, and serve's error message leaves --ca-file
  // out to match.
  command
      .add_option("--ca-file", settings.ca_file,
                  "Trust the certificate authorities in FILE (PEM), not the system's")
      ->type_name("FILE")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

void serveOptions(CLI::App& command, CommandSettings& settings) {
  // Range 0..65535 is checked during parsing; 0 lets the system choose a free port.
  command
      .add_option("--port", settings.port,
                  "Listen on port N of 127.0.0.1 (default " + std::to_string(kDefaultServePort) +
                      "; 0 for any free one)")
      ->type_name("N")
      ->check(CLI::Range(0, 65535).description(""))
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  command.add_flag("--open", settings.open_browser, "Open the address in your browser");
  // Shares push_url with the url of push and pull, so serve's run tests push_url to learn whether
  // a server was named.
  command
      .add_option("--dhis2", settings.push_url,
                  "Show where the lists and the DHIS2 server at URL differ, on a page")
      ->type_name("URL")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  serverAccessOptions(command, settings);
}

void historyOptions(CLI::App& command, CommandSettings& settings) {
  // The same format field as export, with a different set of allowed words; history's run only
  // tests for "json".
  command.add_option("--format", settings.format, "text (the default) or json")
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"text", "json"}))
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  command.add_flag("--start", settings.start_history,
                   "Start keeping a history here (census-history/)");
  command.add_option("file", settings.history_file, "Only the saves of this data file")
      ->type_name("FILE");
}

void restoreOptions(CLI::App& command, CommandSettings& settings) {
  command.add_flag("--dry-run", settings.dry_run, "Say what would change, but write nothing");
  // Kept as a string; runRestore interprets the number.
  command
      .add_option("number", settings.save_number,
                  "The save to undo, as 'census history' numbers it")
      ->type_name("N")
      ->required();
  command.add_option("files", settings.restored_files, "Only these of its files")
      ->type_name("FILE");
}

void pushOptions(CLI::App& command, CommandSettings& settings) {
  // Shared by push and pull; pull removes --dry-run afterwards and adds its own options.
  command.add_option("url", settings.push_url, "The DHIS2 server, as https://dhis2.example.org")
      ->type_name("URL")
      ->required();
  command.add_flag("--dry-run", settings.dry_run,
                   "Let the server check the values, but store none");
  serverAccessOptions(command, settings);
  command
      .add_option("--period", settings.period,
                  "The year of the figures (default: census-dhis2.json's, else this year)")
      ->type_name("YEAR")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // Range 1..600 is checked during parsing, so a zero or negative timeout never reaches the
  // request.
  command.add_option("--timeout", settings.timeout, "Give up after N seconds (default 30)")
      ->type_name("N")
      ->check(CLI::Range(1, 600).description(""))
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// A figure named for a decision, once per option, or several with commas.
void figureChoiceOption(CLI::App& command, const char* name, std::vector<std::string>& words,
                        const char* help) {
  // expected(1) makes each occurrence take one word, and the comma delimiter splits that word into
  // separate items of words, so "NG-KE,NG-KE:youth" adds two.
  command.add_option(name, words, help)->type_name("FIGURE")->expected(1)->delimiter(',');
}

void pushCommandOptions(CLI::App& command, CommandSettings& settings) {
  pushOptions(command, settings);
  figureChoiceOption(command, "--keep-mine", settings.keep_mine,
                     "Send this figure changed on both sides as it is here: all, a state "
                     "(NG-KE) or one figure (NG-KE:youth)");
}

// pull takes push's options but --dry-run, and --save.
void pullOptions(CLI::App& command, CommandSettings& settings) {
  pushOptions(command, settings);
  // Removing the option that pushOptions just added leaves settings.dry_run false for pull.
  command.remove_option(command.get_option("--dry-run"));
  command.add_flag("--save", settings.save,
                   "Write the figures changed on the server into the lists (restore undoes it)");
  figureChoiceOption(command, "--take-theirs", settings.take_theirs,
                     "With --save, take this figure changed on both sides as the server holds "
                     "it: all, a state (NG-KE) or one figure (NG-KE:youth)");
}

// Built by runCommandLine just before a command runs; it holds references only, so the caller's
// streams, files and platform must outlive the run.
struct Streams {
  std::istream& in;
  std::ostream& out;
  std::ostream& errors;
  FileSystem& files;  // recording each save of data files as the command's
  Platform& platform;
};

// The recorder of this user's saves of one way, in the history where one
// is kept.
HistoryRecorder recorderOf(SaveWay way) {
  // The user is read once, when the recorder is built; the clock is passed as a function, so each
  // record takes the time at which it is made.
  return HistoryRecorder(way, operatingSystemUser(), [] { return std::time(nullptr); });
}

// Returns kExitUsage so that callers can write "return usageError(...)" and end with the usage
// status.
int usageError(std::ostream& errors, const std::string& problem) {
  errors << "census: " << problem << "\nRun 'census --help' for more information.\n";
  return kExitUsage;
}

// Where the file named with -o is one census keeps, why it may not be written.
std::string outputProblem(const CommandSettings& settings, Streams& streams) {
  // Empty means the command's default and "-" means standard output, so neither names a file to
  // check; any other name goes to ownFileProblem.
  if (settings.output.empty() || settings.output == "-") return "";
  return ownFileProblem(streams.files, settings.output);
}

// One command of the command line: a name, a line of help, its options, and
// what it runs once the whole command line has been read.
struct Command {
  // Plain function pointers, so the table can be constexpr; the capture-free lambdas in kCommands
  // convert to them.
  const char* name;
  const char* help;
  SaveWay way;  // how its saves of data files are recorded
  void (*addOptions)(CLI::App& command, CommandSettings& settings);
  int (*run)(const CommandSettings& settings, Streams& streams);
};

// Commands are added to the app in this order, one subcommand each, in runCommandLine.
constexpr std::array kCommands = {
    Command{"check", "Check the data files and say where each problem is; change nothing",
            SaveWay::kDialogue, noOptions,
            [](const CommandSettings&, Streams& s) { return runCheck(s.files, s.out, s.errors); }},
    Command{"export", "Write the figures as CSV or JSON, or for DHIS2 as a data value set or ADX",
            SaveWay::kDialogue, exportOptions,
            [](const CommandSettings& settings, Streams& s) {
              // The -o file is checked before the DHIS2 combinations, so a refused file name is
              // the problem reported when both apply.
              if (const std::string problem = outputProblem(settings, s); !problem.empty()) {
                return usageError(s.errors, problem);
              }
              if (const std::string problem = dhis2Problem(settings); !problem.empty()) {
                return usageError(s.errors, problem);
              }
              // Switched only after every check has passed and before anything is written, so the
              // exporters' bytes, line ends included, reach standard output unchanged.
              useBinaryStandardOutput();
              if (settings.format == "dhis2" || settings.format == "adx") {
                return runDhis2(settings, s.files, s.out, s.errors);
              }
              return runExport(s.files,
                               settings.format == "json" ? ExportFormat::kJson : ExportFormat::kCsv,
                               settings.output, s.out, s.errors);
            }},
    Command{"import", "Replace the population files of the lists a CSV file holds, all or nothing",
            SaveWay::kImport, importOptions,
            [](const CommandSettings& settings, Streams& s) {
              // Set whatever file is named; it only affects the run when the file is "-".
              useBinaryStandardInput();
              return runImport(s.files, settings.input, settings.dry_run, s.in, s.out, s.errors);
            }},
    Command{"report", "Write one HTML page of tables, charts and problems, to view or print",
            SaveWay::kDialogue, reportOptions,
            [](const CommandSettings& settings, Streams& s) {
              // The report checks SOURCE_DATE_EPOCH's problem before -o, the reverse of export's
              // order.
              if (const std::string problem = sourceDateEpochProblem(); !problem.empty()) {
                return usageError(s.errors, problem);
              }
              if (const std::string problem = outputProblem(settings, s); !problem.empty()) {
                return usageError(s.errors, problem);
              }
              // Only "-" writes to standard output; the empty default and any other name write a
              // file.
              if (settings.output == "-") useBinaryStandardOutput();
              return runReport(s.files, settings.output, s.out, s.errors);
            }},
    Command{"push", "Send the figures to a DHIS2 server and say what it made of them",
            SaveWay::kPush, pushCommandOptions,
            [](const CommandSettings& settings, Streams& s) {
              // push does not go through dhis2Problem, so its period is checked here on its own.
              if (const std::string problem = periodProblem(settings.period); !problem.empty()) {
                return usageError(s.errors, problem);
              }
              // Aggregate initialisation is by position, so these values must follow the order of
              // PushRequest's fields.
              const PushRequest request{settings.push_url,   settings.dry_run,
                                        settings.token_file, settings.ca_file,
                                        settings.period,     std::chrono::seconds(settings.timeout),
                                        settings.keep_mine};
              return runPush(s.files, request, postToWeb, operatingSystemUser(), s.out, s.errors);
            }},
    Command{"pull",
            "Read the figures a DHIS2 server holds and say where they differ from the lists",
            SaveWay::kPull, pullOptions,
            [](const CommandSettings& settings, Streams& s) {
              if (const std::string problem = periodProblem(settings.period); !problem.empty()) {
                return usageError(s.errors, problem);
              }
              // Choosing the server's side only makes sense when the pulled figures are saved.
              if (!settings.take_theirs.empty() && !settings.save) {
                return usageError(s.errors, "--take-theirs goes with --save");
              }
              const PullRequest request{settings.push_url,   settings.save,
                                        settings.token_file, settings.ca_file,
                                        settings.period,     std::chrono::seconds(settings.timeout),
                                        settings.take_theirs};
              return runPull(s.files, request, postToWeb, s.out, s.errors);
            }},
    Command{"serve", "Enter, correct and review the figures in a browser, on this machine only",
            SaveWay::kServe, serveOptions,
            [](const CommandSettings& settings, Streams& s) {
              // --token-file or --ca-file without --dhis2 is refused; where --ca-file does not
              // exist, the message names only --token-file.
              if (settings.push_url.empty() &&
                  !(settings.token_file.empty() && settings.ca_file.empty())) {
                return usageError(s.errors, webPostTakesCaFile()
                                                ? "--token-file and --ca-file go with --dhis2 URL"
                                                : "--token-file goes with --dhis2 URL");
              }
              std::optional<Dhis2Server> dhis2;
              if (!settings.push_url.empty()) {
                // On failure, openDhis2Server has written its reason to errors. The cast makes
                // this return an int like the lambda's other returns, which a deduced return type
                // requires.
                dhis2 = openDhis2Server(settings.push_url, settings.token_file, settings.ca_file,
                                        s.errors);
                if (!dhis2) return static_cast<int>(kExitUsage);
              }
              // Restores made from the page are recorded as kRestore, apart from the kServe
              // recorder runCommandLine sets up. The callback captures it by reference, and it
              // lives until runServe returns.
              HistoryRecorder restoring = recorderOf(SaveWay::kRestore);
              return runServe(s.files, s.platform, settings.port, settings.open_browser, s.errors,
                              [&](int port, std::string* reason) {
                                return serveFolder(s.files, restoring, port, s.errors, reason,
                                                   dhis2);
                              });
            }},
    Command{"history", "List the saves kept in census-history/, newest first, and what changed",
            SaveWay::kDialogue, historyOptions,
            [](const CommandSettings& settings, Streams& s) {
              return runHistory(s.files, settings.history_file, settings.format == "json",
                                settings.start_history, s.out, s.errors);
            }},
    Command{"restore", "Put the files back as they were before a save, as a save of its own",
            SaveWay::kRestore, restoreOptions,
            [](const CommandSettings& settings, Streams& s) {
              return runRestore(s.files, settings.save_number, settings.restored_files,
                                settings.dry_run, s.out, s.errors);
            }},
};

// A command whose output could not be written has failed, whatever it found.
// The stream writes nothing more after its first failure, so errno still
// holds that failure's reason.
int reportWriteError(int status, std::ostream& out, std::ostream& errors) {
  // flush returns the stream, which tests false once failbit or badbit is set. errno of 0 is
  // replaced by EIO so the message always names a reason; for example, status 0 with a failed
  // flush returns kExitFailure.
  if (out.flush()) return status;
  errors << "census: write error: " << errorText(errno == 0 ? EIO : errno) << "\n";
  return kExitFailure;
}

// What the library lets pass but census does not: an option given twice, or
// a file named by an empty word. Returns the problem, or "".
std::string problemOfParsedOptions(const CLI::App& app) {
  // get_subcommands gives the subcommands that were parsed, so the options of unused commands are
  // not checked.
  std::vector<const CLI::App*> parsed = {&app};
  for (const CLI::App* sub : app.get_subcommands()) parsed.push_back(sub);
  for (const CLI::App* command : parsed) {
    for (const CLI::Option* option : command->get_options()) {
      // Flags expect no value; repeating a flag is not refused.
      if (option->get_expected_min() == 0) continue;  // a flag
      // A list of files is given as several words, one option.
      if (option->count() > 1 && option->get_items_expected_max() <= 1) {
        return "option " + option->get_name() + " given more than once";
      }
      // Refuses, for example, -o "" or -C "", where an empty word would otherwise stand for a file
      // or folder name.
      if (option->count() == 1 && option->as<std::string>().empty()) {
        return "option " + option->get_name() + " needs a name, not an empty word";
      }
    }
  }
  return "";
}

}  // namespace

int runCommandLine(const std::vector<std::string>& arguments, std::istream& in, std::ostream& out,
                   std::ostream& errors, Platform& platform, FileSystem& files) {
  // The arguments exclude the program name, since they go to parse as they are. ["--version"]
  // alone reaches CLI11, which prints kVersionText; ["check", "--version"] is refused here.
  if (arguments.size() > 1 &&
      std::find(arguments.begin(), arguments.end(), "--version") != arguments.end()) {
    return usageError(errors, "--version takes no other argument");
  }
  CLI::App app{"census: record and review population figures of Nigerian states.", "census"};
  // A path such as /tmp/x.csv is a path on every platform, never an option.
  app.allow_windows_style_options(false);
  app.footer(helpFooter());
  // Help shows COMMAND where CLI11 would say SUBCOMMAND.
  app.get_formatter()->label("SUBCOMMAND", "COMMAND");
  // CLI11 reports --version by throwing a ParseError whose exit code is Success, handled below
  // with help.
  app.set_version_flag("--version", std::string(kVersionText));
  // Meaningful only when app.count("-C") is above zero.
  std::string directory;
  app.add_option("-C", directory, "Run as if started in DIR: read and save every file there")
      ->type_name("DIR")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // Zero or one subcommand: none runs the dialogue, and a second command name is refused by CLI11.
  app.require_subcommand(0, 1);
  CommandSettings settings;
  // Pairs each subcommand with its table entry, so the entry of the parsed one can be found after
  // parsing.
  std::vector<std::pair<CLI::App*, const Command*>> commands;
  for (const Command& command : kCommands) {
    CLI::App* sub = app.add_subcommand(command.name, command.help)->group("Commands");
    // Every builder writes into the same settings, which is why CommandSettings holds the options
    // of all commands.
    command.addOptions(*sub, settings);
    commands.emplace_back(sub, &command);
  }

  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ExtrasError& error) {
    // Only the text after the library's first ": " is kept, so the message names just the
    // unexpected argument.
    const std::string what = error.what();
    return usageError(errors, "unexpected argument: " + what.substr(what.find(": ") + 2));
  } catch (const CLI::ParseError& error) {
    // --help and --version end parsing with a success code; app.exit prints the help or version to
    // out, and the flush through reportWriteError turns a failed write into a failure.
    if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      app.exit(error, out, errors);
      return reportWriteError(kExitSuccess, out, errors);
    }
    return usageError(errors, error.what());
  }
  // Runs after parsing succeeds, because it reads each option's parsed count and value.
  if (const std::string problem = problemOfParsedOptions(app); !problem.empty()) {
    return usageError(errors, problem);
  }

  // Tested by count rather than by an empty directory, since an empty -C word was already refused.
  if (app.count("-C") > 0) {
    std::string reason;
    if (!changeDirectory(directory, &reason)) {
      // As typed: a Windows path's backslashes are its separators, not escapes.
      errors << "census: cannot change to folder '" << safeForScreen(directory) << "': " << reason
             << "\n";
      return kExitUsage;
    }
  }
  // Runs after the move into the -C folder and before any command or the dialogue touches the data
  // files.
  files.recoverSaves();
  // Every save of data files is recorded where a history is kept, with the
  // way of the command that made it.
  for (const auto& [sub, command] : commands) {
    // At most one subcommand can be parsed, so the first one found is the command and the loop
    // returns from it.
    if (!sub->parsed()) continue;
    HistoryRecorder recorder = recorderOf(command->way);
    // Declared after recorder so that it is destroyed first; the recording lasts for the whole run
    // and ends when the function returns.
    const RecordingSaves recording(files, recorder);
    Streams streams{in, out, errors, files, platform};
    return reportWriteError(command->run(settings, streams), out, errors);
  }
  // No command was named: the dialogue's saves are recorded as kDialogue, and its status is
  // returned as it is.
  HistoryRecorder recorder = recorderOf(SaveWay::kDialogue);
  const RecordingSaves recording(files, recorder);
  return runCensus(in, out, errors, platform, files);
}

}  // namespace census
