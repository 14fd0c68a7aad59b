// zorvex.views.wish_form: the tab for users who did not find what they were looking for, with a
// prepared mail to the makers.
#include "zvx/zvx.hpp"

#include <string>

namespace {

const zvx::Globals G{"zorvex.views.wish_form"};

// The makers' feedback address (a placeholder of our own) and the package's name in the mail body.
constexpr const char* kFeedbackAddress = "feedback@zorvex.example";
constexpr const char* kPackageName = "zorvex";

std::string feedback_html() {
    const std::string indent = "\n" + std::string(16, ' ');
    const std::string address = kFeedbackAddress;
    return indent + "Let us know so that we can build it for you!<br>" + indent + "<br>" + "\n" + indent +
           "Send us an email to " + "<b><a href=\"mailto:" + address +
           "?subject=Did not find what I was looking for&body=I used " + kPackageName +
           " and searched for [PLEASE FILL IN] because I wanted to do [PLEASE FILL IN].%0D%0A %0D%0A"
           "For example: I searched for 'drop NA' because I wanted to 'delete missing values'"
           "%0D%0A %0D%0A %0D%0A\">" +
           address + "</a></b>" + indent;
}

void render(py::object self) {
    self.attr("set_title")("Not found what you're looking for?");
    self.attr("set_content")(G("notification")(py::str(feedback_html())));
}

}  // namespace

PYBIND11_MODULE(wish_form, m) {
    m.doc() = "The feature wish tab: tell the makers what you were looking for.";
    m.attr("TabViewable") = zvx::from_import("zorvex.helper", "TabViewable");
    m.attr("notification") = zvx::from_import("zorvex.helper", "notification");
    m.attr("FEEDBACK_EMAIL") = py::str(kFeedbackAddress);

    zvx::Class(m, "WishForm", m.attr("TabViewable"),
               "A tab that asks the user to tell the makers by e-mail what they were looking for.")
        .method("render", render,
                py::doc("Show the title \"Not found what you're looking for?\" and a message with a "
                        "prepared feedback mail link."));
}
