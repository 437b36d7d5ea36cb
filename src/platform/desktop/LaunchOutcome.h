#pragma once

#include <QString>

namespace halvern {

// What a launch met when it tried to become the running instance of its data folder or to hand
// its arguments to the one that is.
struct LaunchOutcome {
    enum Kind {
        claimed,       // this process is the running instance
        handedOver,    // the running instance took the arguments
        noAnswer,      // another process on this machine holds the folder and took nothing in time
        stillQuitting, // the running instance was quitting and had not ended in time
        heldElsewhere, // a process on the machine `host` holds the folder through `lockPath`
        notWritable,   // nothing can be written in `folder`
    };
    Kind kind = noAnswer;
    QString folder;
    QString host;
    QString lockPath;

    bool isInstance() const { return kind == claimed; }
    // What a launch that ends here tells the user, in the user's language; empty for a launch
    // that went as it should.
    QString localizedDescription() const;
};

} // namespace halvern
