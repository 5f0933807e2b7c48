// The contract between the back end and the front end, read from the command
// table: every command's arguments and result as TypeScript types, the
// named types those refer to, and the permission features. From it come
//  - the front end's declaration (web/app/types/commands.d.ts), which types
//    its `invoke`; the build fails while the checked-in file differs, and
//    `ninja web_contract` writes it again;
//  - the checks of every call in the tests (VC_CHECK_CONTRACT=1): an arm
//    reads only the arguments its entry declares, and every reply has the
//    declared shape.
//
// The types are a small part of TypeScript: string, number, boolean, null,
// unknown, string literals, true/false, object types `{ a: T; b?: U }`
// (a `?` member may be missing), arrays `T[]`, tuples `[T, U]`,
// `Record<string, T>`, unions `T | U`, parentheses and the names below.
// An optional argument (`b?: T`) may also be null, as the argument readers
// take null for a missing value; the declaration says so.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_table.h"
#include "base/json.h"
#include "base/result.h"

namespace vc::app {

// A type of the contract with a name of its own.
struct NamedType {
  std::string_view name;
  std::string_view type;
};

// Every named type, in the order the declaration lists them.
std::span<const NamedType> contract_types();

// The front end's declaration, as the checked-in file must read.
std::string typescript_declaration();

// The top-level keys an argument type declares, with whether each may be
// missing. Fails on a type that is not an object type.
struct DeclaredArg {
  std::string name;
  bool optional = false;
};
Result<std::vector<DeclaredArg>> declared_args(std::string_view args_type);

// Whether `value` has the shape `type` (named types resolved); the failure
// names the first member that does not, with its path ("$.items[2].title").
Status check_json_type(std::string_view type, const Json &value);

// Every type of the table parses, every name it uses is defined, and every
// argument type is an object type.
Status check_contract();

// Whether the calls are checked against the contract: VC_CHECK_CONTRACT=1,
// set for the tests.
bool contract_checks_enabled();

// With the checks on, the dispatcher installs the argument check once and
// checks every successful reply; a call that breaks the contract ends the
// process with a message on its standard error, so that no test passes over it.
void start_contract_checks();
void check_reply(const CommandEntry &entry, const Reply &reply);

}  // namespace vc::app
