#include "app/contract.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

#include "app/args.h"
#include "app/plugin_commands.h"

namespace vc::app {
namespace {

// ---- The types, parsed ----

struct Node;
using NodePtr = std::unique_ptr<Node>;

struct Member {
  std::string name;
  bool optional = false;
  NodePtr type;
};

struct Node {
  enum class Kind { String, Number, Boolean, Null, Unknown, Literal, Object, Array, Tuple, Record, Union, Ref };
  Kind kind = Kind::Unknown;
  Json literal;                 // Literal: the one value
  std::string name;             // Ref
  std::vector<Member> members;  // Object
  std::vector<NodePtr> items;   // Array and Record: the element; Tuple: its elements; Union: the options
};

NodePtr node(Node::Kind kind) {
  auto n = std::make_unique<Node>();
  n->kind = kind;
  return n;
}

bool is_name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Result<NodePtr> parse() {
    NodePtr type = union_type();
    skip_space();
    if (error_.empty() && pos_ != text_.size()) fail("unexpected text");
    if (!error_.empty()) return Error::invalid_argument(error_);
    return type;
  }

 private:
  void fail(std::string_view what) {
    if (error_.empty()) {
      error_ = std::string(what) + " at " + std::to_string(pos_) + " in `" + std::string(text_) + "`";
    }
  }

  void skip_space() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n')) ++pos_;
  }

  bool take(char c) {
    skip_space();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  void expect(char c) {
    if (!take(c)) fail(std::string("expected `") + c + "`");
  }

  std::string name() {
    skip_space();
    const std::size_t start = pos_;
    if (pos_ < text_.size() && is_name_start(text_[pos_])) {
      while (pos_ < text_.size() && is_name_char(text_[pos_])) ++pos_;
    }
    if (pos_ == start) fail("expected a name");
    return std::string(text_.substr(start, pos_ - start));
  }

  NodePtr union_type() {
    take('|');
    NodePtr first = postfix_type();
    if (!take('|')) return first;
    NodePtr all = node(Node::Kind::Union);
    all->items.push_back(std::move(first));
    do {
      all->items.push_back(postfix_type());
    } while (error_.empty() && take('|'));
    return all;
  }

  NodePtr postfix_type() {
    NodePtr type = primary_type();
    for (;;) {
      skip_space();
      if (!text_.substr(pos_).starts_with("[]")) return type;
      pos_ += 2;
      NodePtr array = node(Node::Kind::Array);
      array->items.push_back(std::move(type));
      type = std::move(array);
    }
  }

  NodePtr primary_type() {
    if (++depth_ > 32) {
      fail("types nested too deeply");
      return node(Node::Kind::Unknown);
    }
    NodePtr out = primary_inner();
    --depth_;
    return out;
  }

  NodePtr primary_inner() {
    skip_space();
    if (pos_ >= text_.size()) {
      fail("expected a type");
      return node(Node::Kind::Unknown);
    }
    const char c = text_[pos_];
    if (c == '\'' || c == '"') {
      const std::size_t end = text_.find(c, pos_ + 1);
      if (end == std::string_view::npos) {
        fail("unterminated string literal");
        return node(Node::Kind::Unknown);
      }
      NodePtr literal = node(Node::Kind::Literal);
      literal->literal = std::string(text_.substr(pos_ + 1, end - pos_ - 1));
      pos_ = end + 1;
      return literal;
    }
    if (take('(')) {
      NodePtr inner = union_type();
      expect(')');
      return inner;
    }
    if (take('{')) return object_type();
    if (take('[')) {
      NodePtr tuple = node(Node::Kind::Tuple);
      do {
        tuple->items.push_back(union_type());
      } while (error_.empty() && take(','));
      expect(']');
      return tuple;
    }
    const std::string word = name();
    static const std::map<std::string, Node::Kind, std::less<>> kKeywords = {
        {"string", Node::Kind::String}, {"number", Node::Kind::Number}, {"boolean", Node::Kind::Boolean},
        {"null", Node::Kind::Null},     {"unknown", Node::Kind::Unknown}};
    if (auto it = kKeywords.find(word); it != kKeywords.end()) return node(it->second);
    if (word == "true" || word == "false") {
      NodePtr literal = node(Node::Kind::Literal);
      literal->literal = word == "true";
      return literal;
    }
    if (word == "Record") {
      expect('<');
      if (name() != "string") fail("a Record's keys are strings");
      expect(',');
      NodePtr record = node(Node::Kind::Record);
      record->items.push_back(union_type());
      expect('>');
      return record;
    }
    NodePtr ref = node(Node::Kind::Ref);
    ref->name = word;
    return ref;
  }

  NodePtr object_type() {
    NodePtr object = node(Node::Kind::Object);
    while (error_.empty() && !take('}')) {
      Member member;
      member.name = name();
      member.optional = take('?');
      expect(':');
      member.type = union_type();
      for (const Member &other : object->members) {
        if (other.name == member.name) fail("member declared twice");
      }
      object->members.push_back(std::move(member));
      if (!take(';') && !take(',')) {
        expect('}');
        break;
      }
    }
    return object;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::string error_;
};

// ---- Printing TypeScript ----

// `optional_null`: optional members also take null (argument objects).
std::string print(const Node &n, int indent, bool optional_null);

std::string print_member(const Member &m, int indent, bool optional_null) {
  std::string type = print(*m.type, indent, false);
  if (m.optional && optional_null && type != "unknown" && !type.ends_with("| null")) type += " | null";
  return m.name + (m.optional ? "?: " : ": ") + type;
}

std::string print_object(const Node &n, int indent, bool optional_null) {
  if (n.members.empty()) return "{}";
  std::string flat = "{ ";
  for (std::size_t i = 0; i < n.members.size(); ++i) {
    if (i > 0) flat += ", ";
    flat += print_member(n.members[i], indent + 2, optional_null);
  }
  flat += " }";
  if (flat.find('\n') == std::string::npos && indent + flat.size() <= 100) return flat;
  std::string out = "{\n";
  for (const Member &m : n.members) {
    out += std::string(indent + 2, ' ') + print_member(m, indent + 2, optional_null) + "\n";
  }
  return out + std::string(indent, ' ') + "}";
}

std::string quoted(const std::string &text) { return "'" + text + "'"; }

std::string print(const Node &n, int indent, bool optional_null) {
  switch (n.kind) {
    case Node::Kind::String: return "string";
    case Node::Kind::Number: return "number";
    case Node::Kind::Boolean: return "boolean";
    case Node::Kind::Null: return "null";
    case Node::Kind::Unknown: return "unknown";
    case Node::Kind::Literal:
      return n.literal.is_string() ? quoted(n.literal.get<std::string>()) : n.literal.dump();
    case Node::Kind::Ref: return n.name;
    case Node::Kind::Object: return print_object(n, indent, optional_null);
    case Node::Kind::Array: {
      const Node &element = *n.items[0];
      const std::string inner = print(element, indent, false);
      return element.kind == Node::Kind::Union ? "(" + inner + ")[]" : inner + "[]";
    }
    case Node::Kind::Record: return "Record<string, " + print(*n.items[0], indent, false) + ">";
    case Node::Kind::Tuple: {
      std::string out = "[";
      for (std::size_t i = 0; i < n.items.size(); ++i) out += (i > 0 ? ", " : "") + print(*n.items[i], indent, false);
      return out + "]";
    }
    case Node::Kind::Union: {
      std::string out;
      for (std::size_t i = 0; i < n.items.size(); ++i) out += (i > 0 ? " | " : "") + print(*n.items[i], indent, false);
      return out;
    }
  }
  return "unknown";
}

// ---- The parsed contract ----

struct ParsedContract {
  std::map<std::string, NodePtr, std::less<>> named;
  std::map<std::string_view, NodePtr> args;    // by command
  std::map<std::string_view, NodePtr> result;  // by command
  std::string error;                           // the first fault of the table
};

void collect_refs(const Node &n, std::set<std::string> &out) {
  if (n.kind == Node::Kind::Ref) out.insert(n.name);
  for (const Member &m : n.members) collect_refs(*m.type, out);
  for (const NodePtr &item : n.items) collect_refs(*item, out);
}

ParsedContract parse_contract() {
  ParsedContract c;
  std::set<std::string> used;
  auto parse = [&](std::string_view text, std::string_view where) -> NodePtr {
    auto parsed = Parser(text).parse();
    if (!parsed.ok()) {
      if (c.error.empty()) c.error = std::string(where) + ": " + parsed.error();
      return node(Node::Kind::Unknown);
    }
    collect_refs(**parsed, used);
    return std::move(parsed).value();
  };
  for (const NamedType &t : contract_types()) {
    if (c.named.count(t.name) != 0 && c.error.empty()) c.error = "type " + std::string(t.name) + " defined twice";
    c.named[std::string(t.name)] = parse(t.type, "type " + std::string(t.name));
  }
  for (auto group : command_groups()) {
    for (const CommandEntry &entry : group) {
      const std::string where = "command " + std::string(entry.name);
      if ((entry.contract.args.empty() || entry.contract.result.empty()) && c.error.empty()) {
        c.error = where + ": no argument or result type in its table entry";
      }
      NodePtr args = parse(entry.contract.args, where + " (arguments)");
      if (args->kind != Node::Kind::Object && c.error.empty()) c.error = where + ": the arguments are not an object type";
      c.args[entry.name] = std::move(args);
      c.result[entry.name] = parse(entry.contract.result, where + " (result)");
    }
  }
  for (const std::string &name : used) {
    if (c.named.count(name) == 0 && c.error.empty()) c.error = "type " + name + " is used but not defined";
  }
  return c;
}

const ParsedContract &contract() {
  static const ParsedContract parsed = parse_contract();
  return parsed;
}

// ---- Checking JSON values ----

class Checker {
 public:
  explicit Checker(const ParsedContract &c) : contract_(c) {}

  Status check(const Node &n, const Json &v) {
    std::string path = "$";
    if (matches(n, v, path)) return {};
    return Error::invalid_argument(error_);
  }

 private:
  bool fail(const std::string &path, const std::string &what) {
    if (error_.empty()) error_ = path + ": " + what;
    return false;
  }

  bool mismatch(const Node &n, const Json &v, const std::string &path) {
    return fail(path, "expected " + print(n, 0, false) + ", got " + describe_json_value(v));
  }

  bool matches(const Node &n, const Json &v, std::string &path) {
    switch (n.kind) {
      case Node::Kind::Unknown: return true;
      case Node::Kind::String: return v.is_string() || mismatch(n, v, path);
      case Node::Kind::Number: return v.is_number() || mismatch(n, v, path);
      case Node::Kind::Boolean: return v.is_boolean() || mismatch(n, v, path);
      case Node::Kind::Null: return v.is_null() || mismatch(n, v, path);
      case Node::Kind::Literal: return v == n.literal || mismatch(n, v, path);
      case Node::Kind::Ref: return matches(*contract_.named.find(n.name)->second, v, path);
      case Node::Kind::Array: {
        if (!v.is_array()) return mismatch(n, v, path);
        for (std::size_t i = 0; i < v.size(); ++i) {
          std::string inner = path + "[" + std::to_string(i) + "]";
          if (!matches(*n.items[0], v[i], inner)) return false;
        }
        return true;
      }
      case Node::Kind::Tuple: {
        if (!v.is_array() || v.size() != n.items.size()) return mismatch(n, v, path);
        for (std::size_t i = 0; i < v.size(); ++i) {
          std::string inner = path + "[" + std::to_string(i) + "]";
          if (!matches(*n.items[i], v[i], inner)) return false;
        }
        return true;
      }
      case Node::Kind::Record: {
        if (!v.is_object()) return mismatch(n, v, path);
        for (auto it = v.begin(); it != v.end(); ++it) {
          std::string inner = path + "." + it.key();
          if (!matches(*n.items[0], it.value(), inner)) return false;
        }
        return true;
      }
      case Node::Kind::Object: return matches_object(n, v, path);
      case Node::Kind::Union: {
        // The message of the option the value's JSON type fits, if any.
        const Node *fitting = nullptr;
        for (const NodePtr &option : n.items) {
          Checker trial(contract_);
          std::string inner = path;
          if (trial.matches(*option, v, inner)) return true;
          if (fitting == nullptr && fits(*option, v)) {
            fitting = option.get();
            if (error_.empty()) error_ = trial.error_;
          }
        }
        return fitting != nullptr ? false : mismatch(n, v, path);
      }
    }
    return true;
  }

  // Whether the value has the JSON type of `n` (members aside).
  bool fits(const Node &n, const Json &v) const {
    switch (n.kind) {
      case Node::Kind::Ref: return fits(*contract_.named.find(n.name)->second, v);
      case Node::Kind::Object:
      case Node::Kind::Record: return v.is_object();
      case Node::Kind::Array:
      case Node::Kind::Tuple: return v.is_array();
      case Node::Kind::Union:
        for (const NodePtr &option : n.items) {
          if (fits(*option, v)) return true;
        }
        return false;
      default: return false;
    }
  }

  bool matches_object(const Node &n, const Json &v, std::string &path) {
    if (!v.is_object()) return mismatch(n, v, path);
    std::size_t present = 0;
    for (const Member &m : n.members) {
      auto it = v.find(m.name);
      if (it == v.end()) {
        if (!m.optional) return fail(path, "missing member `" + m.name + "`");
        continue;
      }
      ++present;
      std::string inner = path + "." + m.name;
      if (!matches(*m.type, *it, inner)) return false;
    }
    if (present == v.size()) return true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      bool declared = false;
      for (const Member &m : n.members) declared = declared || m.name == it.key();
      if (!declared) return fail(path, "member `" + it.key() + "` is not declared");
    }
    return true;
  }

  const ParsedContract &contract_;
  std::string error_;
};

// ---- The checks of calls in the tests ----

[[noreturn]] void contract_broken(const std::string &what) {
  std::fprintf(stderr, "contract check: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

void check_arg_read(std::string_view command, std::string_view key, bool optional) {
  const CommandEntry *entry = find_command(command);
  if (entry == nullptr) return;  // a plugin's call
  const auto &args = contract().args;
  auto it = args.find(entry->name);
  if (it == args.end()) return;
  for (const Member &m : it->second->members) {
    if (m.name != key) continue;
    if (m.optional != optional) {
      contract_broken("command " + std::string(command) + " reads `" + std::string(key) + "` as " +
                      (optional ? "optional" : "required") + ", its entry declares it " +
                      (m.optional ? "optional" : "required"));
    }
    return;
  }
  contract_broken("command " + std::string(command) + " reads `" + std::string(key) +
                  "`, which its entry does not declare");
}

}  // namespace

Result<std::vector<DeclaredArg>> declared_args(std::string_view args_type) {
  VC_TRY(NodePtr type, Parser(args_type).parse());
  if (type->kind != Node::Kind::Object) return Error::invalid_argument("not an object type: " + std::string(args_type));
  std::vector<DeclaredArg> out;
  for (const Member &m : type->members) out.push_back({m.name, m.optional});
  return out;
}

Status check_json_type(std::string_view type, const Json &value) {
  VC_TRY(NodePtr parsed, Parser(type).parse());
  std::set<std::string> refs;
  collect_refs(*parsed, refs);
  for (const std::string &name : refs) {
    if (contract().named.count(name) == 0) return Error::invalid_argument("type " + name + " is not defined");
  }
  return Checker(contract()).check(*parsed, value);
}

Status check_contract() {
  if (!contract().error.empty()) return Error::invalid_argument(contract().error);
  return {};
}

bool contract_checks_enabled() {
  static const bool enabled = [] {
    const char *value = std::getenv("VC_CHECK_CONTRACT");
    return value != nullptr && std::string_view(value) == "1";
  }();
  return enabled;
}

void start_contract_checks() {
  if (!check_contract().ok()) contract_broken(contract().error);
  set_arg_read_hook(check_arg_read);
}

void check_reply(const CommandEntry &entry, const Reply &reply) {
  if (!reply.ok) return;
  const Node &type = *contract().result.at(entry.name);
  Status checked;
  if (reply.raw) {
    auto parsed = parse_json(*reply.raw);
    if (!parsed.ok()) contract_broken("command " + std::string(entry.name) + " replied with text that is not JSON");
    checked = Checker(contract()).check(type, *parsed);
  } else {
    checked = Checker(contract()).check(type, Json::parse(reply.value.dump()));
  }
  if (!checked.ok()) {
    contract_broken("the reply of " + std::string(entry.name) + " is not a " + std::string(entry.contract.result) +
                    ": " + checked.error());
  }
}

std::string typescript_declaration() {
  const ParsedContract &c = contract();
  std::string out =
      "// The commands of the back end: their arguments, results and permission\n"
      "// features. Generated from the command table (app/commands_*.cpp,\n"
      "// app/contract_types.cpp) by vc-contract: do not edit. The back end's build\n"
      "// fails while this file differs from the table; `ninja web_contract` in the\n"
      "// build folder writes it again.\n";
  for (const NamedType &t : contract_types()) {
    out += "\nexport type " + std::string(t.name) + " = " + print(*c.named.at(std::string(t.name)), 0, false) + "\n";
  }
  out += "\n/** Every command: the argument object `invoke` sends and the result it resolves with. */\n";
  out += "export interface Commands {\n";
  for (auto group : command_groups()) {
    for (const CommandEntry &entry : group) {
      out += "  " + std::string(entry.name) + ": {\n";
      out += "    args: " + print(*c.args.at(entry.name), 4, true) + "\n";
      out += "    result: " + print(*c.result.at(entry.name), 4, false) + "\n";
      out += "  }\n";
    }
  }
  out += "}\n";
  out += "\n/** The application's permission features, each with the commands it grants. */\n";
  out += "export interface Features {\n";
  auto names = [](const std::vector<std::string_view> &commands) {
    std::string text;
    for (std::size_t i = 0; i < commands.size(); ++i) text += (i > 0 ? " | " : "") + quoted(std::string(commands[i]));
    return text;
  };
  for (const Feature &f : app_features()) out += "  " + quoted(std::string(f.name)) + ": " + names(f.commands) + "\n";
  out += "  " + quoted(std::string(kDocumentTools)) + ": " + names(document_tool_commands()) + "\n";
  out += "}\n";
  out += "\n/** The desktop layer's own commands, \"plugin:<module>|<command>\". */\n";
  out += "export type PluginCommand =\n";
  for (const PluginModule &m : plugin_modules()) {
    for (auto list : {m.default_commands, m.other_commands}) {
      for (std::string_view command : list) {
        out += "  | " + quoted("plugin:" + std::string(m.name) + "|" + std::string(command)) + "\n";
      }
    }
  }
  return out;
}

}  // namespace vc::app
