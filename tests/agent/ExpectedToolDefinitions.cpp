/*
 * Builds a fixed table of tool definitions, each row giving a tool's name, its description, its
 * parameter schema as JSON text and its access class. The strings are held as literal text, so
 * spacing, punctuation and key order are part of the value and a change in any of them changes the
 * row. Rows are appended one after another and returned in that order. Nothing is cached or
 * shared: each call makes a new list.
 */
#include "ExpectedToolDefinitions.h"

// Kept apart from the test class: moc cannot read raw strings that contain `)"`.

namespace halvern::test {

// Descriptions are adjacent literals that the language joins with nothing between them, so each
// piece carries its own trailing space. Schemas are raw strings with the delimiter json, because
// their text can contain a closing parenthesis followed by a quote, as in "(1-based)", which would
// end a raw string without a delimiter.
QList<ExpectedToolDefinition> expectedToolDefinitions()
{
    QList<ExpectedToolDefinition> rows;
    // Short names for the access classes, used as the last field of each row. A tool that only
    // reads, or only changes its own list, has none; the others are classed by what they reach or
    // alter.
    const AgentToolAccess none = AgentToolAccess::none;
    const AgentToolAccess network = AgentToolAccess::network;
    const AgentToolAccess edit = AgentToolAccess::edit;
    const AgentToolAccess execute = AgentToolAccess::execute;

    // The one row with network access. Just url is required; the default for format is stated in
    // prose and not by a JSON default keyword.
    rows.push_back({ QStringLiteral("webfetch"),
                     QString("Fetch a web page over HTTP(S) and return its readable content. HTML is converted to plain text (format "
               "\"text\", default) or returned raw (format \"html\"). Use this when the user gives a URL or you need "
               "up-to-date information from a specific page. Output longer than 50,000 characters is truncated."),
                     QString(R"json({"type":"object","properties":{"url":{"type":"string","description":"The http(s) URL to fetch"},"format":{"type":"string","enum":["text","html"],"description":"Return format, defaults to text"}},"required":["url"]})json"),
                     network });
    rows.push_back({ QStringLiteral("todowrite"),
                     QString("Create or update the to-do list for the current task. Always send the complete list (it replaces the "
               "previous one). Use it for multi-step work: mark exactly one item in_progress while working on it and "
               "mark items completed as soon as they are done."),
                     QString(R"json({"type":"object","properties":{"todos":{"type":"array","description":"The full, updated to-do list","items":{"type":"object","properties":{"content":{"type":"string","description":"Short description of the task"},"status":{"type":"string","enum":["pending","in_progress","completed","cancelled"]}},"required":["content","status"]}}},"required":["todos"]})json"),
                     none });
    // The limit of 2000 lines stands in both the description and the schema, so a change to it
    // touches two strings. Offsets count from 1, not 0.
    rows.push_back({ QStringLiteral("read"),
                     QString("Read a text file in the project. Returns lines prefixed with their line numbers. Use offset/limit "
               "(1-based line numbers) for large files; at most 2000 lines are returned per call."),
                     QString(R"json({"type":"object","properties":{"path":{"type":"string","description":"File path relative to the project folder"},"offset":{"type":"integer","description":"First line to read (1-based)"},"limit":{"type":"integer","description":"Number of lines to read (default 2000)"}},"required":["path"]})json"),
                     none });
    // The schema has no required key at all, rather than an empty array, because the only
    // parameter may be left out.
    rows.push_back({ QStringLiteral("list"),
                     QString("List the entries of a directory in the project (directories end with /). Omit path for the project root."),
                     QString(R"json({"type":"object","properties":{"path":{"type":"string","description":"Directory relative to the project folder"}}})json"),
                     none });
    // The patterns contain the character pairs that open and close block comments. They are
    // harmless inside a string, but a block comment put around this row would end early, at the
    // first closing pair.
    rows.push_back({ QStringLiteral("glob"),
                     QString("Find files by name pattern, e.g. \"**/*.swift\" or \"src/**/test_*.py\". Returns paths relative to the "
               "project, most recently modified first (max 300). Skips .git, node_modules, build output."),
                     QString(R"json({"type":"object","properties":{"pattern":{"type":"string","description":"Glob pattern (* within a folder, ** across folders)"},"path":{"type":"string","description":"Directory to search in (default: project root)"}},"required":["pattern"]})json"),
                     none });
    // ignore_case has a type but no description, unlike the three parameters before it. As the
    // text counts exactly, adding one would change the row.
    rows.push_back({ QStringLiteral("grep"),
                     QString("Search file contents with a regular expression. Returns \"path:line: text\" (max 200 matches). Use "
               "include to limit file names, e.g. \"*.swift\"."),
                     QString(R"json({"type":"object","properties":{"pattern":{"type":"string","description":"Regular expression"},"path":{"type":"string","description":"Directory to search in (default: project root)"},"include":{"type":"string","description":"File name glob, e.g. *.ts"},"ignore_case":{"type":"boolean"}},"required":["pattern"]})json"),
                     none });
    // Both parameters are required, because content is the whole new file and not a fragment;
    // partial changes belong to the edit row.
    rows.push_back({ QStringLiteral("write"),
                     QString("Create a file or overwrite it entirely with new content. Prefer `edit` for changing part of an existing "
               "file. Read a file before overwriting it. Returns a diff of the change."),
                     QString(R"json({"type":"object","properties":{"path":{"type":"string","description":"File path relative to the project folder"},"content":{"type":"string","description":"The complete new file content"}},"required":["path","content"]})json"),
                     edit });
    // replace_all is optional. The description ties it to uniqueness: without it, old_string has
    // to occur exactly once, so a call that matches twice needs either more context or the flag.
    rows.push_back({ QStringLiteral("edit"),
                     QString("Replace exact text in a file. old_string must match the file exactly (including indentation) and be "
               "unique, unless replace_all is true. Read the file first. Returns a diff of the change."),
                     QString(R"json({"type":"object","properties":{"path":{"type":"string","description":"File path relative to the project folder"},"old_string":{"type":"string","description":"Exact text to replace"},"new_string":{"type":"string","description":"Replacement text"},"replace_all":{"type":"boolean","description":"Replace every occurrence"}},"required":["path","old_string","new_string"]})json"),
                     edit });
    // The three escaped bytes are one dash in UTF-8, and fromUtf8 turns them into a single
    // character. The space after the last escape also ends it. The timeout figures, 120 and 600,
    // appear in the description and again in the schema.
    rows.push_back({ QStringLiteral("shell"),
                     QString(QString::fromUtf8("Run a shell command in the project folder, or in the user's home folder when no "
                                 "project is selected (zsh, with the user's PATH). Use it for builds, tests, git and "
                                 "other CLI tools, including installing them \xE2\x80\x94 not for reading or editing "
                                 "files (use read / edit). Default timeout 120 s, max 600 s. Output longer than 30,000 "
                                 "characters keeps the beginning and the end.")),
                     QString(R"json({"type":"object","properties":{"command":{"type":"string","description":"The command to run"},"description":{"type":"string","description":"5-10 words on what it does, shown to the user"},"timeout_seconds":{"type":"integer","description":"Timeout in seconds (default 120, max 600)"}},"required":["command"]})json"),
                     execute });
    // Access is none even though a second agent is started: the four tools the text grants it,
    // read, list, glob and grep, each have access none in this table. Giving the sub-agent a
    // stronger tool would break that match.
    rows.push_back({ QStringLiteral("task"),
                     QString(QString::fromUtf8(
                   "Launch a sub-agent with a fresh context to explore the project and report back. Use it for broad, "
                   "self-contained research \xE2\x80\x94 finding where something is implemented, tracing how a feature "
                   "works across many files, surveying usages \xE2\x80\x94 so that the large amount of file content it "
                   "reads stays out of this conversation. The sub-agent can only read files (read, list, glob, grep); "
                   "it cannot edit files, run commands or browse the web. Give it complete, self-contained "
                   "instructions (it does not see this conversation) and say exactly what the report should contain. "
                   "Don't use it for a single file you already know; read that file directly.")),
                     QString(R"json({"type":"object","properties":{"description":{"type":"string","description":"A short (3-6 word) summary of the task"},"prompt":{"type":"string","description":"Complete instructions for the sub-agent, including what to report back"}},"required":["description","prompt"]})json"),
                     none });
    // Only name and transport are required, since command belongs to stdio and url to http; the
    // schema leaves that dependency to the descriptions. env and headers accept any key as long as
    // the value is a string. The access is execute, as a stdio entry names a local command to run.
    rows.push_back({ QStringLiteral("mcp_add"),
                     QString(QString::fromUtf8(
                   "Add an MCP server to this app's settings (Settings \xE2\x86\x92 MCP) so its tools become available "
                   "in the next message. Use transport \"stdio\" for a local command (e.g. npx / uvx) or \"http\" for "
                   "a Streamable HTTP URL. A server with the same name is updated. The user confirms before anything "
                   "is saved.")),
                     QString(R"json({"type":"object","properties":{"name":{"type":"string","description":"Short display name, e.g. filesystem or ark-docs"},"transport":{"type":"string","enum":["stdio","http"],"description":"stdio = local command, http = Streamable HTTP URL"},"command":{"type":"string","description":"stdio: the executable, e.g. npx"},"args":{"type":"array","items":{"type":"string"},"description":"stdio: command arguments"},"env":{"type":"object","additionalProperties":{"type":"string"},"description":"stdio: extra environment variables"},"url":{"type":"string","description":"http: the server URL, e.g. https://mcp.example.com/mcp/"},"headers":{"type":"object","additionalProperties":{"type":"string"},"description":"http: extra request headers, e.g. Authorization"}},"required":["name","transport"]})json"),
                     execute });
    // Has the same access class as adding a server, so both changes to the server list are treated
    // alike. The name is the key here, just as adding under an existing name updates that entry.
    rows.push_back({ QStringLiteral("mcp_remove"),
                     QString("Remove a user-added MCP server from this app's settings by name. The user confirms first."),
                     QString(R"json({"type":"object","properties":{"name":{"type":"string","description":"The server's display name"}},"required":["name"]})json"),
                     execute });
    // The quotes around official are escaped in both strings, but for different readers. In the
    // description the compiler removes the backslashes; in the raw schema they stay in the text,
    // where JSON needs them. Dropping them there would leave invalid JSON.
    rows.push_back({ QStringLiteral("skill_install"),
                     QString("Install a skill (a folder with SKILL.md) into this app so it can be loaded with the skill tool from the "
               "next message. source: a local folder path, a GitHub repo or subfolder (owner/repo, owner/repo/path, "
               "or a github.com URL), an https URL of a skill index (index.json), or \"official\" for this app's "
               "official skill index. When the source contains several skills, pass `skill` to pick one; otherwise "
               "the list is returned without installing. The user confirms first."),
                     QString(R"json({"type":"object","properties":{"source":{"type":"string","description":"Folder path, GitHub reference/URL, index URL, or \"official\""},"skill":{"type":"string","description":"Name of the skill to install when the source has several"}},"required":["source"]})json"),
                     execute });
    // Uses execute like the install row, although it takes nothing but a name.
    rows.push_back({ QStringLiteral("skill_remove"),
                     QString("Remove a user-installed skill from this app by name (built-in skills cannot be removed). The user "
               "confirms first."),
                     QString(R"json({"type":"object","properties":{"name":{"type":"string","description":"The skill's name"}},"required":["name"]})json"),
                     execute });
    // Loading a skill only returns text, so the access is none, while installing and removing one
    // are execute. Without file the call returns the instructions; with it, one file from the
    // skill's directory.
    rows.push_back({ QStringLiteral("skill"),
                     QString("Load a skill listed in <available_skills>: returns its full instructions and the list of files it "
               "ships with. Pass `file` (a path relative to the skill directory, e.g. \"references/image-gen.md\") to "
               "read one of those files."),
                     QString(R"json({"type":"object","properties":{"name":{"type":"string","description":"The skill name from <available_skills>"},"file":{"type":"string","description":"Optional file inside the skill directory to read"}},"required":["name"]})json"),
                     none });
    // Like the list row, it has no required key: a call with no arguments is valid. It is the
    // read-only member of its group, with access none, and supplies the ids that the create and
    // delete rows take.
    rows.push_back({ QStringLiteral("corvina-list-characters"),
                     QString("List the characters in the user's DazirodAv roleplay library (id, name, gender, one-line description, "
               "temporary flag). Call this before corvina-create-characters or corvina-delete-characters to avoid "
               "duplicate names, or to find the id of a character the user wants to change."),
                     QString(R"json({"type":"object","properties":{"query":{"type":"string","description":"Optional text to filter by name or description"}}})json"),
                     none });
    // The literal is split between the dash and 600 on purpose: a hex escape takes in every hex
    // digit that follows, so the digits would otherwise become part of the escape. A call carries
    // 1 to 10 characters, each with at least name and prompt, and an id turns creation into an
    // update. The limits of 30 and 100 characters and of 6 tags stand only in the descriptions,
    // not as schema keywords.
    rows.push_back({ QStringLiteral("corvina-create-characters"),
                     QString(QString::fromUtf8(
                   "Create characters in the user's DazirodAv roleplay library (synced with the web version), or "
                   "update one by passing its id. Use it when the user asks to make roleplay characters, or to turn a "
                   "character description, novel excerpt, or another app's character card into library characters, "
                   "so they don't have to copy fields by hand. Rules: write every field in the user's language; "
                   "`prompt` is the core setting (personality, background, speech style, boundaries \xE2\x80\x94 "
                   "second person or third person, 150\xE2\x80\x93" "600 characters); `appearance` is concrete and "
                   "visual (used for avatars and portraits); `likes` / `dislikes` are short comma-separated phrases "
                   "(the judge model uses them for affection changes); `first_message` is an in-character opening "
                   "line; keep everything suitable for general audiences. Names must be unique in the library (call "
                   "corvina-list-characters first). The user confirms before anything is saved. Avatars are not "
                   "generated here; tell the user they can generate or upload one in the character editor.")),
                     QString(R"json({"type":"object","properties":{"characters":{"type":"array","minItems":1,"maxItems":10,"items":{"type":"object","properties":{"id":{"type":"string","description":"Only to update an existing character (from corvina-list-characters)"},"name":{"type":"string","description":"Unique display name, max 30 characters"},"gender":{"type":"string","enum":["male","female","tg"]},"description":{"type":"string","description":"One-line identity, max 100 characters"},"prompt":{"type":"string","description":"Core setting: personality, background, speech style, boundaries"},"appearance":{"type":"string","description":"Concrete visual appearance"},"likes":{"type":"string","description":"Short phrases the character likes"},"dislikes":{"type":"string","description":"Short phrases the character dislikes"},"first_message":{"type":"string","description":"Opening line said in character when a story starts"},"example_dialogue":{"type":"string","description":"A few lines showing how the character talks"},"tags":{"type":"array","items":{"type":"string"},"description":"Up to 6 short tags"}},"required":["name","prompt"]}}},"required":["characters"]})json"),
                     edit });
    // The delete tool's texts carry runs of nine and eight spaces.
    const QString nine(9, QLatin1Char(' '));
    // Used once, inside the schema between two members of the ids object. A JSON parser skips the
    // spaces, but a comparison of the text does not.
    const QString eight(8, QLatin1Char(' '));
    // Adjacent literals are joined before any + is applied, so each + has a QString on one side;
    // two bare literals could not be added. The run of nine goes in three times, after "from",
    // "to" and "their". The limit of 10 ids is given in words and as maxItems, and minItems
    // rejects an empty list.
    rows.push_back({ QStringLiteral("corvina-delete-characters"),
                     QString("Permanently delete characters from the user's DazirodAv roleplay library by id (get ids from" + nine
                   + "corvina-list-characters). Only use it when the user clearly asks to delete specific characters; "
                     "never to" + nine + "\"clean up\" on your own. Deleted characters cannot be recovered; stories "
                     "that already use them keep their" + nine + "copies. The user confirms every call. At most 10 "
                     "per call."),
                     QString(R"json({"type":"object","properties":{"ids":{"type":"array","minItems":1,"maxItems":10,"items":{"type":"string"},)json"
                   + eight + R"json("description":"Character ids to delete"}},"required":["ids"]})json"),
                     edit });
    // Eighteen rows, in the order they were pushed. A new tool's place in the list therefore
    // depends on where its push_back stands above.
    return rows;
}

} // namespace halvern::test
