import QtQuick
import Halvern.Chat

// A sample reply for reviewing the Markdown views (tools/screenshot Halvern.Chat/MarkdownPreview).
Rectangle {
    id: root

    width: 760
    height: content.implicitHeight + 48
    color: palette.window

    MarkdownText {
        id: content
        x: 24
        y: 24
        width: root.width - 48
        text: "# Sorting a list in Python\n"
            + "Python gives you **two tools** for sorting: the built-in `sorted()` and the list method "
            + "`list.sort()`. Both are *stable*; see the [documentation](https://docs.python.org/3/howto/sorting.html).\n"
            + "\n"
            + "## When to use which\n"
            + "- `sorted()` returns a **new** list and works on any iterable\n"
            + "- `list.sort()` sorts in place\n"
            + "  - it returns `None`, so don't chain it\n"
            + "1. Pick a key function\n"
            + "2. Decide the order with `reverse=True`\n"
            + "\n"
            + "> Sorting is stable: equal items keep their order.\n"
            + "\n"
            + "| Function | Returns | In place |\n"
            + "|:---|:---:|---:|\n"
            + "| `sorted(xs)` | new list | no |\n"
            + "| `xs.sort()` | `None` | yes |\n"
            + "| `heapq.nsmallest(k, xs)` | the k smallest | no |\n"
            + "\n"
            + "```python\n"
            + "from dataclasses import dataclass\n"
            + "\n"
            + "@dataclass\n"
            + "class Task:\n"
            + "    name: str\n"
            + "    priority: int = 0\n"
            + "\n"
            + "def by_priority(tasks):\n"
            + "    \"\"\"Highest priority first.\"\"\"\n"
            + "    return sorted(tasks, key=lambda t: t.priority, reverse=True)  # stable\n"
            + "\n"
            + "print(by_priority([Task(\"write\", 2), Task(\"test\", 3)]))\n"
            + "```\n"
            + "\n"
            + "---\n"
            + "That's all: `sorted()` for new lists, `.sort()` for in-place work."
    }
}
