// The reply text of a device's web server: the body read line by line, every "<html>" and "</html>" removed
// from each line and the line breaks dropped. Fed in chunks as the body arrives; chunks may split lines and
// tags.
#pragma once

#include <string>
#include <string_view>

namespace ks::web {

class HttpBodyText {
  public:
    void Append(std::string_view chunk);
    // Ends the body: the reply text, with the last line even when it has no line break. Call once.
    std::string Finish();

  private:
    void AddLine(std::string_view line);

    std::string text_;
    std::string partialLine_;
};

// The whole body at once.
std::string HttpReplyText(std::string_view body);

}  // namespace ks::web
