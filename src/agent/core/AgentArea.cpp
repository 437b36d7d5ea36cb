// Anchors the agent library; the area's code lives in its sub-folders.
namespace halvern {
int agentAreaAnchor = 0;
}
