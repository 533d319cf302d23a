#pragma once
// The page frame of a report: page header, body sections with page breaks,
// padding and page footer, so that every page is exactly 66 line feeds with
// no form feed. The frame only counts lines; the report procedure decides
// what to print and in which order.
#include <functional>
#include <string>
#include <string_view>

#include "platform/print/section.h"

namespace print {

// Where a report's bytes go.
class Output {
 public:
  virtual ~Output() = default;
  // Sends bytes to the printer. False when they did not reach it.
  virtual bool send(std::string_view bytes) = 0;
  // Sends a section's bytes with its fields filled now. This one renders
  // into scratch and sends that; an output with a buffer renders into it.
  virtual bool send_section(const Section& s, std::string& scratch) {
    scratch.clear();
    s.render(scratch);
    return send(scratch);
  }
};

// A report layout: page length (the greatest number of body lines on one
// page; 0 for no page breaks), page header and page footer. The body sections
// belong to the report procedure.
struct Layout {
  int page_length = 0;
  Section header;
  Section footer;
};

class Frame {
 public:
  // The break check runs before every section the frame sends; it may throw
  // (the "Program Stop" window ending the program) and the frame stays sound.
  Frame(const Layout& layout, Output& out, std::function<void()> break_check = {});

  // Start report: if not started, body lines := 0 and the page header is sent.
  void start();
  // Print section: a page break first when the section's lines would pass the
  // page length; a section that reaches it exactly stays on the page, so a
  // section without lines never breaks a page (unless a section longer than
  // a whole page has already passed the page length).
  // REQUIRES: started()
  void print(const Section& body);
  // Finish report: the padding and footer of the last page; no longer started.
  void finish();

  bool started() const { return started_; }
  int body_lines() const { return body_lines_; }

 private:
  void page_header();
  void page_footer();
  bool send(const Section& s);

  const Layout& layout_;
  Output& out_;
  std::function<void()> break_check_;
  bool started_ = false;
  int body_lines_ = 0;
  std::string scratch_;
};

}  // namespace print
