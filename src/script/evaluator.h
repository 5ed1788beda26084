// Executes parsed statements. Every failure is a ScriptError carrying the
// line it happened on; QUIT unwinds as a QuitRequest.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "dbv/store.h"
#include "script/ast.h"
#include "script/builtins.h"

namespace dbv::script {

struct QuitRequest {};

// Arrays that were given an array as an element by the script: the only way
// arrays come to hold themselves, which reference counting never frees.
class ArrayLinks {
 public:
  void add(const std::shared_ptr<Array>& array);
  // Empties every such array still alive, which frees the cycles.
  void break_all();

 private:
  std::vector<std::weak_ptr<Array>> arrays_;
  std::size_t prune_at_ = 64;
};

// Throws ScriptError when `element` holds arrays nested deeper than may be
// put into an array.
void check_nesting(const Item& element);

class Evaluator {
 public:
  using Variables = std::map<std::string, Item, std::less<>>;

  // `warnings` gets a line when an entry point fails by throwing, which the
  // script survives.
  using EntryHook = std::function<bool(std::string_view, Frame&)>;

  // `interrupt`, when given, stops the run at the next statement once it is set.
  Evaluator(Store& store, const EntryHook& hook, HostAccess& host, Variables& variables, ArrayLinks& links,
            std::ostream& out, std::ostream& warnings, std::uint64_t step_limit,
            const std::atomic<bool>* interrupt = nullptr)
      : store_(store),
        hook_(hook),
        host_(host),
        variables_(variables),
        links_(links),
        out_(out),
        warnings_(warnings),
        step_limit_(step_limit),
        interrupt_(interrupt) {}

  // With `echo`, a bare expression of the program's top level prints its
  // value as ? would.
  void run(const Program& program, bool echo = false);

 private:
  // How a statement ends: normally, or by EXIT or LOOP, which go up to the
  // innermost loop.
  enum class Flow { kNext, kExit, kLoop };

  Flow execute(const Stmt& s);
  Flow execute_block(const std::vector<Stmt>& block);
  void run_for(const Stmt& s);
  void run_while(const Stmt& s);
  void assign(const Expr& target, Item value);
  void compound(const Stmt& s);
  void count_step(int line);

  Item evaluate(const Expr& e);
  Item index(const Expr& e);
  Item call(const Expr& e);
  Item call_entry(const Expr& e);
  Item logical_operation(const Expr& e);
  bool condition(const Expr& e, const char* where);

  Store& store_;
  const EntryHook& hook_;
  HostAccess& host_;
  Variables& variables_;
  ArrayLinks& links_;
  std::ostream& out_;
  std::ostream& warnings_;
  std::uint64_t step_limit_;
  const std::atomic<bool>* interrupt_;
  std::uint64_t steps_ = 0;
  bool echo_ = false;
};

}  // namespace dbv::script
