#pragma once

class AudioBackend;
class HistoryStore;
class HotWordStore;
class PromptStore;

// The long-lived services behind the history and hot-words pages.
struct LibraryServices
{
    HistoryStore &history;
    HotWordStore &hotWords;
    PromptStore &prompts;
    AudioBackend &audio; // plays stored recordings
};
