#include "platform/print/frame.h"

namespace print {

Frame::Frame(const Layout& layout, Output& out, std::function<void()> break_check)
    : layout_(layout), out_(out), break_check_(std::move(break_check)) {}

// When sending fails, the rest of the step is skipped: the line counters move
// only for bytes that reached the printer.
bool Frame::send(const Section& s) {
  if (break_check_) break_check_();
  return out_.send_section(s, scratch_);
}

void Frame::start() {
  if (started_) return;
  started_ = true;
  body_lines_ = 0;
  page_header();
}

void Frame::page_header() {
  if (send(layout_.header)) body_lines_ = 0;
}

void Frame::page_footer() {
  int padding = layout_.page_length - body_lines_;
  if (padding < 0) padding = 0;
  if (break_check_) break_check_();
  scratch_.assign(1, '\r');
  scratch_.append(static_cast<std::size_t>(padding), '\n');
  layout_.footer.render(scratch_);
  if (out_.send(scratch_)) body_lines_ += layout_.footer.lines();
}

void Frame::print(const Section& body) {
  if (layout_.page_length > 0 && body_lines_ + body.lines() > layout_.page_length) {
    page_footer();
    page_header();
  }
  if (send(body)) body_lines_ += body.lines();
}

void Frame::finish() {
  if (!started_) return;
  page_footer();
  started_ = false;
}

}  // namespace print
