#pragma once

#include <string>

namespace halvern::bench {

// A reply of about `bytes` bytes of the Markdown a model writes: sections with headings,
// paragraphs with inline styles and links, nested lists, a table and several code blocks. It
// ends with a sentence found nowhere else, so a reader can tell the whole reply is shown.
inline std::string replyMarkdown(size_t bytes)
{
    static const char *const section = R"(## Step %d: loading the configuration

The loader reads **every** file under `config/`, merges them in *alphabetical* order and reports the
first error it meets, with the file and line. See [the notes](https://example.com/notes/%d) for the
reasons behind the order; ~~the old loader~~ stopped at the first file instead.

- Arrays are replaced, never appended to.
- Objects merge key by key:
  - a `null` value removes the key;
  - nested objects merge the same way.
- Unknown keys are kept and reported once.

| Setting | Default | Meaning |
|---|:---:|---:|
| `timeout` | 30 | seconds before a request gives up |
| `retries` | 3 | attempts after the first |
| `cache` | on | keep answers for an hour |

```python
def merge(base, extra):
    out = dict(base)
    for key, value in extra.items():
        if value is None:
            out.pop(key, None)
        elif isinstance(value, dict) and isinstance(out.get(key), dict):
            out[key] = merge(out[key], value)
        else:
            out[key] = value
    return out
```

1. Read the files.
2. Merge them in order.
3. Check the result against the schema and report what is missing.

> The merge never reads a file twice; a file that changes meanwhile is read again on the next start.

```cpp
QJsonObject merged(const QJsonObject &base, const QJsonObject &extra)
{
    QJsonObject out = base;
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        if (it->isNull())
            out.remove(it.key());
        else
            out.insert(it.key(), it.value());
    }
    return out;
}
```

)";
    std::string out;
    char buffer[4096];
    for (int step = 1; out.size() < bytes; ++step) {
        const int length = std::snprintf(buffer, sizeof buffer, section, step, step);
        out.append(buffer, size_t(length));
    }
    out += "End of the benchmark reply.\n";
    return out;
}

} // namespace halvern::bench
