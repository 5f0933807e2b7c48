// The "sql" plugin: SQLite databases of the front end, kept in the per-user
// data folder and run on the plugin's own worker thread, so the windows never
// wait on the disk.
//
// Commands and their arguments:
//   load {db}                    db is "sqlite:<file name>"; opens (creating it
//                                when missing) the file of that name in the
//                                data folder. Resolves the same db string.
//   execute {db, query, values?} runs every statement of `query`; resolves
//                                [rowsAffected, lastInsertId]
//   select {db, query, values?}  runs one statement; resolves an array of row
//                                objects, column name -> value
//   close {db?}                  closes that database, or all of them;
//                                resolves true
// Foreign keys are enforced and a locked database is waited for up to five
// seconds.
// `values` is an array bound to the statement's parameters: "?" and "?NNN"
// by position, "$1", "$2", ... by number. Values are always bound, never put
// into the SQL text. null, booleans (as 0 and 1), numbers and strings bind as
// themselves; arrays and objects bind as their JSON text. Results hold
// integers, reals, text and null; a blob comes back as an array of byte
// numbers.
//
// A database is named by a bare file name: no "/", no "\", no "..", not
// empty. ATTACH (other than the temporary one of a plain VACUUM) and DETACH
// are refused, and so is loading extensions, so SQL from a page cannot reach
// other files.
#include <glib.h>
#include <sqlite3.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "app/args.h"
#include "app/shell/plugins.h"
#include "app/shell/windows.h"

namespace vc::app::shell {
namespace {

constexpr std::string_view kSqlitePrefix = "sqlite:";

// The one thread that owns every connection.
class SqlWorker {
 public:
  ~SqlWorker() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!thread_.joinable()) return;
      stopping_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }

  void post(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
      jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
  }

  // Worker thread only.
  std::map<std::string, sqlite3 *> &connections() { return connections_; }

 private:
  void loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) break;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
    for (auto &[name, db] : connections_) sqlite3_close_v2(db);
    connections_.clear();
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
  std::map<std::string, sqlite3 *> connections_;
};

SqlWorker &worker() {
  static SqlWorker w;
  return w;
}

std::string data_folder() { return app_data_dir(); }

// The file name of a "sqlite:<name>" database.
Result<std::string> database_file_name(const std::string &db) {
  if (!std::string_view(db).starts_with(kSqlitePrefix)) {
    return Error::invalid_argument("Unsupported database `" + db +
                                   "`: only sqlite:<file name> databases are supported");
  }
  const std::string name = db.substr(kSqlitePrefix.size());
  if (name.empty() || name == "." || name.find("..") != std::string::npos ||
      name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
    return Error::invalid_argument("Invalid database name `" + name +
                                   "`: it must be a plain file name in the app's data folder");
  }
  return name;
}

int authorize(void *, int action, const char *arg1, const char *, const char *, const char *) {
  // A plain VACUUM attaches a nameless temporary database; nothing else may.
  if (action == SQLITE_ATTACH) return arg1 != nullptr && arg1[0] == '\0' ? SQLITE_OK : SQLITE_DENY;
  if (action == SQLITE_DETACH) return SQLITE_DENY;
  return SQLITE_OK;
}

std::string sqlite_error(sqlite3 *db) { return db != nullptr ? sqlite3_errmsg(db) : "out of memory"; }

// The kind of SQLite's latest failure on `db`.
ErrorCode sqlite_error_code(sqlite3 *db) {
  if (db == nullptr) return ErrorCode::kResourceExhausted;
  switch (sqlite3_errcode(db) & 0xFF) {
    case SQLITE_ERROR:
    case SQLITE_RANGE:
    case SQLITE_MISMATCH:
      return ErrorCode::kInvalidArgument;
    case SQLITE_CONSTRAINT:
      return ErrorCode::kFailedPrecondition;
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_READONLY:
      return ErrorCode::kPermissionDenied;
    case SQLITE_NOMEM:
    case SQLITE_FULL:
    case SQLITE_TOOBIG:
      return ErrorCode::kResourceExhausted;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
      return ErrorCode::kUnavailable;
    case SQLITE_INTERRUPT:
      return ErrorCode::kCancelled;
    default:
      return ErrorCode::kInternal;
  }
}

// SQLite's latest failure on `db`, with its message.
Error sqlite_failure(sqlite3 *db) { return Error{sqlite_error_code(db), sqlite_error(db)}; }

Error unsupported_parameter(const char *name) {
  return Error::invalid_argument(std::string("Unsupported parameter `") + name + "`: use ? or $1, $2, ...");
}

Error not_loaded(const std::string &db) { return Error::not_found("Database `" + db + "` is not loaded"); }

Result<sqlite3 *> open_database(const std::string &file_name) {
  const std::string folder = data_folder();
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    const int error = errno;
    return Error::from_errno(error, "Failed to create the data folder `" + folder + "`: " + g_strerror(error));
  }
  const std::string path = folder + "/" + file_name;
  sqlite3 *db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    const Error failure = sqlite_failure(db);
    sqlite3_close_v2(db);
    return failure.with_message("Failed to open database `" + file_name + "`: " + failure.message);
  }
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_set_authorizer(db, authorize, nullptr);
  sqlite3_busy_timeout(db, 5000);
  sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
  return db;
}

struct Statement {
  sqlite3_stmt *stmt = nullptr;
  ~Statement() { sqlite3_finalize(stmt); }
};

Status bind_value(sqlite3_stmt *stmt, int index, const Json &v) {
  int rc = SQLITE_OK;
  switch (v.type()) {
    case Json::value_t::null:
      rc = sqlite3_bind_null(stmt, index);
      break;
    case Json::value_t::boolean:
      rc = sqlite3_bind_int64(stmt, index, v.get<bool>() ? 1 : 0);
      break;
    case Json::value_t::number_integer:
      rc = sqlite3_bind_int64(stmt, index, v.get<std::int64_t>());
      break;
    case Json::value_t::number_unsigned: {
      const std::uint64_t u = v.get<std::uint64_t>();
      rc = u <= static_cast<std::uint64_t>(INT64_MAX) ? sqlite3_bind_int64(stmt, index, static_cast<std::int64_t>(u))
                                                       : sqlite3_bind_double(stmt, index, static_cast<double>(u));
      break;
    }
    case Json::value_t::number_float:
      rc = sqlite3_bind_double(stmt, index, v.get<double>());
      break;
    case Json::value_t::string: {
      const auto &s = v.get_ref<const std::string &>();
      rc = sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    default: {
      const std::string text = dump_json(v);
      rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
  }
  if (rc != SQLITE_OK) return sqlite_failure(sqlite3_db_handle(stmt));
  return {};
}

// Which value a parameter takes: "?" and "?NNN" by their index, "$N" by N.
Status bind_values(sqlite3_stmt *stmt, const Json &values) {
  const int count = sqlite3_bind_parameter_count(stmt);
  for (int i = 1; i <= count; ++i) {
    const char *name = sqlite3_bind_parameter_name(stmt, i);
    std::size_t position = static_cast<std::size_t>(i);
    if (name != nullptr && name[0] == '$') {
      const std::string digits(name + 1);
      if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos ||
          digits[0] == '0') {
        return unsupported_parameter(name);
      }
      position = std::stoul(digits);
    } else if (name != nullptr && name[0] != '?') {
      return unsupported_parameter(name);
    }
    if (position > values.size()) {
      return Error::invalid_argument("Missing value for parameter " + std::to_string(position) + ": " +
                                     std::to_string(values.size()) + " values were given");
    }
    VC_TRY_STATUS(bind_value(stmt, i, values[position - 1]));
  }
  return {};
}

// Compiles the statements of `query` one at a time; `run` gets each.
Status for_each_statement(sqlite3 *db, const std::string &query, const std::function<Status(sqlite3_stmt *)> &run) {
  // SQLite stops reading at a NUL: the text after it would be dropped unseen.
  if (query.find('\0') != std::string::npos) return Error::invalid_argument("The query contains a NUL character");
  const char *tail = query.c_str();
  const char *end = query.c_str() + query.size();
  while (tail < end) {
    Statement s;
    const char *next = nullptr;
    if (sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &s.stmt, &next) != SQLITE_OK) {
      return sqlite_failure(db);
    }
    tail = next;
    if (s.stmt == nullptr) continue;  // only white space or a comment was left
    VC_TRY_STATUS(run(s.stmt));
  }
  return {};
}

Status step_to_end(sqlite3_stmt *stmt) {
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) return sqlite_failure(sqlite3_db_handle(stmt));
  return {};
}

OrderedJson column_value(sqlite3_stmt *stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
      return sqlite3_column_int64(stmt, i);
    case SQLITE_FLOAT:
      return sqlite3_column_double(stmt, i);
    case SQLITE_TEXT: {
      const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
      return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
    }
    case SQLITE_BLOB: {
      const auto *data = static_cast<const std::uint8_t *>(sqlite3_column_blob(stmt, i));
      const int size = sqlite3_column_bytes(stmt, i);
      OrderedJson bytes = OrderedJson::array();
      for (int k = 0; k < size; ++k) bytes.push_back(data[k]);
      return bytes;
    }
    default:
      return nullptr;
  }
}

Result<OrderedJson> run_execute(sqlite3 *db, const std::string &query, const Json &values) {
  const sqlite3_int64 before = sqlite3_total_changes64(db);
  VC_TRY_STATUS(for_each_statement(db, query, [&](sqlite3_stmt *stmt) -> Status {
    VC_TRY_STATUS(bind_values(stmt, values));
    return step_to_end(stmt);
  }));
  return OrderedJson::array({sqlite3_total_changes64(db) - before, sqlite3_last_insert_rowid(db)});
}

Result<OrderedJson> run_select(sqlite3 *db, const std::string &query, const Json &values) {
  OrderedJson rows = OrderedJson::array();
  int statements = 0;
  // Refuse a second statement before anything runs.
  VC_TRY_STATUS(for_each_statement(db, query, [&](sqlite3_stmt *) -> Status {
    if (++statements > 1) return Error::invalid_argument("select runs exactly one statement; use execute for several");
    return {};
  }));
  VC_TRY_STATUS(for_each_statement(db, query, [&](sqlite3_stmt *stmt) -> Status {
    VC_TRY_STATUS(bind_values(stmt, values));
    const int columns = sqlite3_column_count(stmt);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      OrderedJson row = OrderedJson::object();
      for (int i = 0; i < columns; ++i) row[sqlite3_column_name(stmt, i)] = column_value(stmt, i);
      rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) return sqlite_failure(db);
    return {};
  }));
  return rows;
}

Result<Json> read_values(const Args &args) {
  VC_TRY(const auto values, args.optional_any("values"));
  if (!values) return Json::array();
  if (!values->is_array()) return args.error("values", invalid_type(*values, "a sequence"));
  return *values;
}

Result<sqlite3 *> loaded(const std::string &db) {
  auto it = worker().connections().find(db);
  if (it == worker().connections().end()) return not_loaded(db);
  return it->second;
}

void load_database(Invoke &inv) {
  const Args args(inv);
  VC_ARG(std::string db, inv, args.string("db"));
  auto owned = std::make_shared<Invoke>(std::move(inv));
  worker().post([owned, db = std::move(db)] {
    owned->reply.finish([&]() -> Result<OrderedJson> {
      VC_TRY(const std::string file_name, database_file_name(db));
      auto &connections = worker().connections();
      if (connections.count(db) == 0) {
        VC_TRY(sqlite3 * handle, open_database(file_name));
        connections[db] = handle;
      }
      return OrderedJson(db);
    }());
  });
}

// execute and select: the statements run on the worker by `run`.
template <auto run>
void run_query(Invoke &inv) {
  const Args args(inv);
  VC_ARG(std::string db, inv, args.string("db"));
  VC_ARG(std::string query, inv, args.string("query"));
  VC_ARG(Json values, inv, read_values(args));
  auto owned = std::make_shared<Invoke>(std::move(inv));
  worker().post([owned, db = std::move(db), query = std::move(query), values = std::move(values)] {
    owned->reply.finish([&]() -> Result<OrderedJson> {
      VC_TRY(sqlite3 * handle, loaded(db));
      return run(handle, query, values);
    }());
  });
}

void close_database(Invoke &inv) {
  const Args args(inv);
  VC_ARG(std::optional<std::string> db, inv, args.optional_string("db"));
  auto owned = std::make_shared<Invoke>(std::move(inv));
  worker().post([owned, db = std::move(db)] {
    auto &connections = worker().connections();
    if (!db) {
      for (auto &[name, handle] : connections) sqlite3_close_v2(handle);
      connections.clear();
      return owned->reply.resolve(true);
    }
    auto it = connections.find(*db);
    if (it == connections.end()) return owned->reply.reject(not_loaded(*db).message);
    sqlite3_close_v2(it->second);
    connections.erase(it);
    owned->reply.resolve(true);
  });
}

constexpr PluginCommand kCommands[] = {
    {"close", close_database},
    {"load", load_database},
    {"select", run_query<run_select>},
    {"execute", run_query<run_execute>},
};

}  // namespace

std::span<const PluginCommand> sql_commands() { return kCommands; }

}  // namespace vc::app::shell
