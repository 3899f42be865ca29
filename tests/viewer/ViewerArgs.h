#ifndef PYX_TEST_VIEWER_ARGS_H
#define PYX_TEST_VIEWER_ARGS_H

#include <string>
#include <utility>
#include <vector>

namespace pyxtest {

// A command line as main() passes it to the window: "pyxviewer" first, then
// args, then a null entry. argv() stays valid as long as the object.
class ViewerArgs {
public:
    explicit ViewerArgs(std::vector<std::string> args) : args_(std::move(args)) {
        args_.insert(args_.begin(), "pyxviewer");
        for (std::string& arg : args_) {
            argv_.push_back(arg.data());
        }
        argv_.push_back(nullptr);
    }
    ViewerArgs(const ViewerArgs&) = delete;
    ViewerArgs& operator=(const ViewerArgs&) = delete;

    int argc() const { return static_cast<int>(args_.size()); }
    char** argv() { return argv_.data(); }

private:
    std::vector<std::string> args_;
    std::vector<char*> argv_;  // into args_
};

}  // namespace pyxtest

#endif
