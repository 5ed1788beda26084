#include "script/evaluator.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <unordered_map>

#include "script/operators.h"
#include "script/script_error.h"
#include "script/value_format.h"

namespace dbv::script {

namespace {

std::size_t element_number(const Item& array, const Item& index) {
  if (array.type() != ItemType::kArray) throw ScriptError("only an array can be indexed");
  if (index.type() != ItemType::kNumeric) throw ScriptError("an index must be a number");
  double i = std::trunc(index.number());
  double size = static_cast<double>(array.array()->size());
  if (!(i >= 1 && i <= size)) {
    throw ScriptError("index " + number_form(index) + " outside 1 to " +
                      number_form(Item::Integer(static_cast<std::int64_t>(size))));
  }
  return static_cast<std::size_t>(i);
}

// Freeing an array frees the arrays inside it recursively, so nesting is kept
// within what the stack can free. Arrays on a cycle are never freed and so do
// not count.
constexpr int kMaxArrayNesting = 256;

// Walks the arrays below a value, with room as the number of levels still allowed. The map keeps
// each array from being walked twice, which matters when one array is shared by many elements.
int nesting(const Item& value, std::unordered_map<const Array*, int>& known, int room) {
  if (value.type() != ItemType::kArray) return 0;
  const Array* array = value.array().get();
  // The entry is made with 0 before going down, so an array met again inside itself returns at
  // once and a cycle ends the walk.
  auto [it, fresh] = known.try_emplace(array, 0);
  if (!fresh) return it->second;
  // The number is written out in the text, so it has to change together with kMaxArrayNesting.
  if (room == 0) throw ScriptError("arrays nested more than 256 deep");
  int deepest = 0;
  for (const Item& element : *array) deepest = std::max(deepest, nesting(element, known, room - 1));
  // Looked up again because the recursive calls may have added entries, and a rehash makes the
  // iterator from above invalid.
  known[array] = deepest + 1;
  return deepest + 1;
}

}  // namespace

void check_nesting(const Item& element) {
  if (element.type() != ItemType::kArray) return;
  std::unordered_map<const Array*, int> known;
  // One level is kept for the array that will take the element. A chain of 255 arrays finds room
  // 255 down to 1 and passes; a 256th finds 0 and throws.
  nesting(element, known, kMaxArrayNesting - 1);
}

// Holds weak pointers, so being listed keeps no array alive. The next pruning is set at twice what
// survived, but at least 64: 50 survivors give 100, 10 give 64. That keeps the cost of pruning
// small per added array. An array may be listed more than once.
void ArrayLinks::add(const std::shared_ptr<Array>& array) {
  if (arrays_.size() >= prune_at_) {
    std::erase_if(arrays_, [](const std::weak_ptr<Array>& a) { return a.expired(); });
    prune_at_ = std::max<std::size_t>(64, arrays_.size() * 2);
  }
  arrays_.push_back(array);
}

void ArrayLinks::break_all() {
  std::vector<std::weak_ptr<Array>> arrays;
  arrays.swap(arrays_);
  for (const std::weak_ptr<Array>& weak : arrays) {
    // The lock keeps the array alive while it is cleared; otherwise dropping its own last
    // reference, held by one of its elements, would destroy it in the middle of the call. Arrays
    // already freed by an earlier turn give no lock and are skipped.
    if (std::shared_ptr<Array> array = weak.lock()) array->clear();
  }
}

void Evaluator::run(const Program& program, bool echo) {
  for (const Stmt& s : program) {
    // Set anew for each top-level statement, so an expression inside an IF or a loop does not
    // echo: the statement seen here is then the IF or the loop.
    echo_ = echo && s.kind == StmtKind::kEvaluate;
    execute(s);
  }
}

// The first EXIT or LOOP ends the block and is passed up unchanged until a loop takes it.
Evaluator::Flow Evaluator::execute_block(const std::vector<Stmt>& block) {
  for (const Stmt& inner : block) {
    Flow flow = execute(inner);
    if (flow != Flow::kNext) return flow;
  }
  return Flow::kNext;
}

void Evaluator::count_step(int line) {
  // A limit of 1000 lets 1000 steps through and throws on the next; 0 means no limit.
  if (step_limit_ != 0 && ++steps_ > step_limit_) throw ScriptError("step limit reached", line);
  // Relaxed order is enough, as only the flag itself is read and no other data depends on it.
  if (interrupt_ != nullptr && interrupt_->load(std::memory_order_relaxed)) throw ScriptError("interrupted", line);
}

Evaluator::Flow Evaluator::execute(const Stmt& s) {
  count_step(s.line);
  try {
    switch (s.kind) {
      case StmtKind::kPrint:
      case StmtKind::kPrintInline: {
        // Like the call of QOut it is in xBase: every value first, then the line.
        std::vector<Item> values;
        values.reserve(s.exprs.size());
        for (const ExprPtr& e : s.exprs) values.push_back(evaluate(*e));
        std::string line;
        for (std::size_t i = 0; i < values.size(); ++i) {
          if (i > 0) line += ' ';
          line += print_form(values[i]);
        }
        if (s.kind == StmtKind::kPrint) line += '\n';
        out_ << line;
        break;
      }
      case StmtKind::kAssign: assign(*s.exprs[0], evaluate(*s.exprs[1])); break;
      case StmtKind::kCompound: compound(s); break;
      case StmtKind::kEvaluate: {
        Item value = evaluate(*s.exprs[0]);
        if (echo_) out_ << print_form(value) << '\n';
        break;
      }
      case StmtKind::kFor: run_for(s); break;
      case StmtKind::kWhile: run_while(s); break;
      case StmtKind::kIf: return execute_block(condition(*s.exprs[0], "IF") ? s.body : s.otherwise);
      case StmtKind::kExit: return Flow::kExit;
      case StmtKind::kLoop: return Flow::kLoop;
      case StmtKind::kQuit: throw QuitRequest{};
    }
  } catch (ScriptError& e) {
    e.set_line(s.line);
    throw;
  } catch (const std::length_error& e) {
    throw ScriptError(e.what(), s.line);
  } catch (const std::bad_alloc&) {
    throw ScriptError("out of memory", s.line);
  }
  return Flow::kNext;
}

// The limit and the step are evaluated again before every pass, and the
// step's sign at that moment says which way the loop runs.
void Evaluator::run_for(const Stmt& s) {
  Item start = evaluate(*s.exprs[0]);
  if (start.type() != ItemType::kNumeric) throw ScriptError("FOR needs numbers for its start, limit and step");
  variables_[s.name] = start;
  while (true) {
    Item limit = evaluate(*s.exprs[1]);
    Item step = s.exprs.size() > 2 ? evaluate(*s.exprs[2]) : Item::Integer(1);
    if (limit.type() != ItemType::kNumeric || step.type() != ItemType::kNumeric) {
      throw ScriptError("FOR needs numbers for its start, limit and step");
    }
    const Item& current = variables_[s.name];
    if (current.type() != ItemType::kNumeric)
      throw ScriptError("the FOR variable " + s.name + " is no longer a number");
    bool upward = step.number() >= 0;
    if (upward ? current.number() > limit.number() : current.number() < limit.number()) return;
    if (execute_block(s.body) == Flow::kExit) return;
    count_step(s.line);
    Item& after = variables_[s.name];
    if (after.type() != ItemType::kNumeric) throw ScriptError("the FOR variable " + s.name + " is no longer a number");
    if (s.exprs.size() > 2) step = evaluate(*s.exprs[2]);
    if (step.type() != ItemType::kNumeric) throw ScriptError("FOR needs numbers for its start, limit and step");
    variables_[s.name] = apply_binary(TokenKind::kPlus, variables_[s.name], step);
  }
}

void Evaluator::run_while(const Stmt& s) {
  while (condition(*s.exprs[0], "DO WHILE")) {
    if (execute_block(s.body) == Flow::kExit) return;
    count_step(s.line);
  }
}

void Evaluator::assign(const Expr& target, Item value) {
  if (target.kind == ExprKind::kVariable) {
    variables_[target.name] = std::move(value);
    return;
  }
  // Arrays are shared, so the element is assigned in the array itself.
  Item array = evaluate(*target.operands[0]);
  std::size_t i = element_number(array, evaluate(*target.operands[1]));
  // Checked before anything is stored or noted, so a refused assignment leaves the array as it
  // was.
  check_nesting(value);
  // After a[1] := a the array holds itself. The one noted is the array being changed, since
  // emptying it is what cuts the link.
  if (value.type() == ItemType::kArray) links_.add(array.array());
  (*array.array())[i - 1] = std::move(value);
}

void Evaluator::compound(const Stmt& s) {
  const Expr& target = *s.exprs[0];
  if (target.kind == ExprKind::kVariable) {
    // The operator follows the same type rules as in an expression: n += 1 on a variable never set
    // is NIL + 1, a type mismatch.
    Item value = apply_binary(s.op, evaluate(target), evaluate(*s.exprs[1]));
    variables_[target.name] = std::move(value);
    return;
  }
  // The array and the index are evaluated once, as for a plain assignment.
  Item array = evaluate(*target.operands[0]);
  std::size_t i = element_number(array, evaluate(*target.operands[1]));
  Item value = apply_binary(s.op, (*array.array())[i - 1], evaluate(*s.exprs[1]));
  (*array.array())[i - 1] = std::move(value);
}

// Nothing is converted: 1 or NIL as a condition is an error, and where is the word the message
// names.
bool Evaluator::condition(const Expr& e, const char* where) {
  Item value = evaluate(e);
  if (value.type() != ItemType::kLogical) throw ScriptError(std::string(where) + " needs a logical value");
  return value.logical();
}

Item Evaluator::evaluate(const Expr& e) {
  switch (e.kind) {
    case ExprKind::kLiteral: return e.value;
    case ExprKind::kVariable:
    case ExprKind::kReference: {
      auto it = variables_.find(e.name);
      return it == variables_.end() ? Item() : it->second;
    }
    case ExprKind::kIndex: return index(e);
    case ExprKind::kCall: return call(e);
    case ExprKind::kArray: {
      Item array = Item::NewArray(e.operands.size());
      for (std::size_t i = 0; i < e.operands.size(); ++i) {
        Item element = evaluate(*e.operands[i]);
        check_nesting(element);
        (*array.array())[i] = std::move(element);
      }
      return array;
    }
    case ExprKind::kUnary:
      if (e.op == TokenKind::kNot) return Item::Logical(!condition(*e.operands[0], ".NOT."));
      return negate(evaluate(*e.operands[0]));
    case ExprKind::kBinary:
      if (e.op == TokenKind::kAnd || e.op == TokenKind::kOr) return logical_operation(e);
      return apply_binary(e.op, evaluate(*e.operands[0]), evaluate(*e.operands[1]));
  }
  return Item();
}

Item Evaluator::index(const Expr& e) {
  Item array = evaluate(*e.operands[0]);
  std::size_t i = element_number(array, evaluate(*e.operands[1]));
  return (*array.array())[i - 1];
}

// Short-circuit, as compiled xBase code does it.
Item Evaluator::logical_operation(const Expr& e) {
  const char* name = e.op == TokenKind::kAnd ? ".AND." : ".OR.";
  // When the left side decides, the right one is not even checked for its type: .F. .AND. 1 gives
  // .F., while .T. .AND. 1 fails.
  bool left = condition(*e.operands[0], name);
  if (e.op == TokenKind::kAnd && !left) return Item::Logical(false);
  if (e.op == TokenKind::kOr && left) return Item::Logical(true);
  return Item::Logical(condition(*e.operands[1], name));
}

Item Evaluator::call(const Expr& e) {
  // Builtins are looked up first, so one hides an entry point of the same name.
  Builtin builtin = find_builtin(e.name);
  if (builtin == nullptr) {
    // With a hook set, any other name is passed on, because only the hook can tell whether it
    // knows it.
    if (Store::has_entry(e.name) || hook_) return call_entry(e);
    throw ScriptError("unknown function " + e.name);
  }
  std::vector<Item> values;
  values.reserve(e.operands.size());
  // A left-out argument becomes NIL, so those after it keep their positions.
  for (const ExprPtr& argument : e.operands) values.push_back(argument ? evaluate(*argument) : Item());
  return builtin(CallArguments{e.name, values, host_});
}

Item Evaluator::call_entry(const Expr& e) {
  std::vector<Argument> arguments;
  arguments.reserve(e.operands.size());
  for (const ExprPtr& argument : e.operands) {
    if (!argument) {
      arguments.push_back(Argument{});
    } else if (argument->kind == ExprKind::kReference) {
      // std::map keeps the variable in place while other arguments are evaluated.
      arguments.push_back(Argument{Item(), &variables_[argument->name]});
    } else {
      arguments.push_back(Argument{evaluate(*argument), nullptr});
    }
  }
  Frame frame(std::move(arguments));
  try {
    if (hook_ && hook_(e.name, frame)) return frame.result();
    if (!store_.call(e.name, frame)) throw ScriptError("unknown function " + e.name);
  } catch (const ScriptError&) {
    // Must stand before the general clause, so that script errors still stop the run instead of
    // becoming warnings.
    throw;
  } catch (const std::exception& failure) {
    // Takes in every other standard exception, running out of memory inside an entry point
    // included.
    warnings_ << "warning: line " << e.line << ": " << e.name << " failed: " << failure.what() << '\n';
    return Item();
  }
  return frame.result();
}

}  // namespace dbv::script
