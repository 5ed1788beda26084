/*
 * Builds a session from the bottom up: file services and clock first, then the store on them, then
 * the interpreter on that store. If the host lacks either service, the caller gets null.
 */
#include "cli/store_session.h"

#include <ostream>

namespace dbv::cli {

std::unique_ptr<StoreSession> StoreSession::open(std::ostream& err, script::Options options) {
  std::unique_ptr<StoreSession> session(new StoreSession());
  session->files_ = NewPosixFiles();
  session->clock_ = NewSystemClock();
  if (!session->files_ || !session->clock_) {
    err << "dbv: this system offers no file services to the store\n";
    return nullptr;
  }
  session->store_ = std::make_unique<Store>(*session->files_, session->memory_, *session->clock_);
  session->interpreter_ = std::make_unique<script::Interpreter>(*session->store_, session->memory_, std::move(options));
  return session;
}

}  // namespace dbv::cli
