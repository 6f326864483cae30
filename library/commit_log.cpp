// GITFN_COMMIT_LOG and GIT_COMMIT_LOG: walk the whole history of a
// repository (HEAD, local and remote-tracking branches, tags and the latest
// stash) and keep it as a commit list: one entry per commit in walk order,
// with its parents and children linked, the stash commit marked, and every
// commit of HEAD's history marked as in the current branch.
#include "frame/arguments.h"
#include "frame/pool_block.h"
#include "frame/services.h"
#include "frame/text.h"
#include "library/call.h"
#include "library/commit_list.h"

constinit ListChain<CommitList> commit_lists{};

CommitList* find_commit_list(const char* path) {
  return commit_lists.find([path](const CommitList& list) { return equal_blank_padded(list.key, path); });
}

namespace {

// An id text that no commit has: 40 zeros.
struct CommitIdText {
  char text[kCommitIdLength + 1] = "0000000000000000000000000000000000000000";
  bool equals(const char* id) const { return memcmp(text, id, kCommitIdLength) == 0; }
};

// The entry points the walk calls for every commit, resolved once. Those
// marked optional may be missing: their fields stay empty (or 0).
struct WalkEntries {
  decltype(&git_revwalk_next) next;  // optional: no walk, an empty list
  decltype(&git_commit_lookup) lookup;
  decltype(&git_commit_free) free_commit;     // optional
  decltype(&git_commit_message) message;      // optional
  decltype(&git_commit_author) author;        // optional
  decltype(&git_commit_committer) committer;  // optional
  decltype(&git_commit_time) time;            // optional
  decltype(&git_commit_parentcount) parentcount;
  decltype(&git_commit_parent_id) parent_id;
  decltype(&git_oid_tostr) oid_tostr;
  decltype(&git_oid_fmt) oid_fmt;

  // False (the first missing one reported) when the module lacks one that
  // the walk cannot do without.
  bool resolve(Libgit2Binding& git) {
    next = GIT_ENTRY(git, git_revwalk_next);
    free_commit = GIT_ENTRY(git, git_commit_free);
    message = GIT_ENTRY(git, git_commit_message);
    author = GIT_ENTRY(git, git_commit_author);
    committer = GIT_ENTRY(git, git_commit_committer);
    time = GIT_ENTRY(git, git_commit_time);
    return (lookup = GIT_NEEDED_ENTRY(git, git_commit_lookup)) != nullptr &&
           (parentcount = GIT_NEEDED_ENTRY(git, git_commit_parentcount)) != nullptr &&
           (parent_id = GIT_NEEDED_ENTRY(git, git_commit_parent_id)) != nullptr &&
           (oid_tostr = GIT_NEEDED_ENTRY(git, git_oid_tostr)) != nullptr &&
           (oid_fmt = GIT_NEEDED_ENTRY(git, git_oid_fmt)) != nullptr;
  }
};

// The id a reference points to; 40 zeros when it points to no object (a
// symbolic reference) or the module lacks what it takes to tell.
CommitIdText target_id_of(Libgit2Binding& git, const WalkEntries& entries, git_reference* reference) {
  CommitIdText id;
  auto target = GIT_ENTRY(git, git_reference_target);
  const git_oid* oid = target != nullptr ? target(reference) : nullptr;
  if (oid != nullptr) entries.oid_fmt(id.text, oid);
  return id;
}

// The walk's tips: everything reachable from HEAD, the branches, the tags and
// the latest stash, newest first and every commit after all its children.
// Returns false (reported) when the walk cannot be set up; the ids of the
// stash and HEAD commits stay 40 zeros when there is none.
bool set_up_walk(Libgit2Binding& git, const WalkEntries& entries, git_repository* repository, git_revwalk* walk,
                 GitHandle<decltype(&git_reference_free)>& stash, GitHandle<decltype(&git_reference_free)>& head,
                 CommitIdText* stash_id, CommitIdText* head_id) {
  if (GIT_CALL_NEEDED(git, git_revwalk_sorting, walk, GIT_SORT_TOPOLOGICAL | GIT_SORT_TIME) < 0) return false;
  if (GIT_CALL_OR_SKIP(git, git_revwalk_push_head, walk) < 0) return false;
  for (const char* glob : {"refs/remotes", "refs/heads", "refs/tags"}) {
    if (GIT_CALL_OR_SKIP(git, git_revwalk_push_glob, walk, glob) < 0) return false;
  }
  // Only the latest stash is walked.
  auto reference_lookup = GIT_ENTRY(git, git_reference_lookup);
  if (reference_lookup != nullptr && reference_lookup(stash.out(), repository, "refs/stash") == 0) {
    if (GIT_CALL_OR_SKIP(git, git_revwalk_push_ref, walk, "refs/stash") < 0) return false;
    *stash_id = target_id_of(git, entries, stash.get());
  }
  if (auto repository_head = GIT_ENTRY(git, git_repository_head)) {
    if (repository_head(head.out(), repository) < 0) return false;
    *head_id = target_id_of(git, entries, head.get());
  }
  return true;
}

// A commit that a listed commit names as a parent and that the walk has not
// reached yet. It takes the parent's place until the walk reaches it; one
// that the walk never reaches stays, as the parent its children link to.
struct WaitingCommit {
  char id[kCommitIdLength + 1];
  int8_t in_branch_state;  // passed on by the children
  struct Child {
    CommitEntry* entry;
    Child* next;
  } * children;               // the latest first
  WaitingCommit* next_spare;  // while it is not used
};

// Builds the entries of one walk, in walk order. The commits named as a
// parent and not walked yet wait in an index by id, so that each commit gets
// exactly one entry however wide the history is; when the walk reaches one,
// after all its children, its entry takes over its children and their links.
// The waiting records and their chains of children are used again, so they
// take memory for the frontier of the walk only.
class CommitWalk {
 public:
  CommitWalk(Libgit2Binding& git, const WalkEntries& entries, CommitList& list, const CommitIdText& stash_id,
             const CommitIdText& head_id)
      : git_(git), entries_(entries), list_(list), arena_(list.arena), stash_id_(stash_id), head_id_(head_id) {}
  CommitWalk(const CommitWalk&) = delete;
  CommitWalk& operator=(const CommitWalk&) = delete;
  ~CommitWalk() {
    waiting_.release(arena_);
    signatures_.release(arena_);
    arena_.release(key_, key_capacity_);
  }

  // Lists the commit `oid`; false when it cannot be looked up (reported; the
  // commit is left out).
  bool list_commit(git_repository* repository, const git_oid* oid) {
    git_commit* commit = nullptr;
    if (entries_.lookup(&commit, repository, oid) < 0) {
      git_.report_error();
      return false;
    }
    CommitEntry& entry = list_.entries.push(arena_);
    entries_.oid_tostr(entry.id, sizeof entry.id, oid);
    entry.id[kCommitIdLength] = '\0';
    entry.in_branch_state = kUndecided;
    if (auto* waiting = static_cast<WaitingCommit*>(waiting_.erase(entry.id, kCommitIdLength))) {
      take_place_of(*waiting, entry);
    }

    mark_stash(entry);
    mark_head_history(entry);
    entry.message = arena_.copy_text(entries_.message != nullptr ? entries_.message(commit) : nullptr);
    entry.signatures = signatures_of(commit);
    entry.time = entries_.time != nullptr ? entries_.time(commit) : 0;
    link_parents(entry, commit);
    if (entries_.free_commit != nullptr) entries_.free_commit(commit);
    return true;
  }

 private:
  // Only the first walked commit with the stash's id is the stash commit.
  void mark_stash(CommitEntry& entry) {
    entry.stash = searching_stash_ && stash_id_.equals(entry.id);
    if (entry.stash) searching_stash_ = false;
  }

  // A child in HEAD's history has already marked the entry; otherwise it is
  // outside HEAD's history unless it is HEAD's commit.
  void mark_head_history(CommitEntry& entry) const {
    const bool is_head = head_id_.equals(entry.id);
    if (entry.in_branch_state != kUndecided && !is_head) return;
    entry.in_branch_state = is_head ? kInHead : kOutsideHead;
  }

  // The signature texts, shared with the commits listed before that have the
  // same four; a missing text or signature is the empty text.
  const CommitSignatures* signatures_of(const git_commit* commit) {
    const size_t key_length = signature_key(commit);
    if (auto* shared = static_cast<const CommitSignatures*>(signatures_.find(key_, key_length))) return shared;
    // The kept key holds the texts of the new record.
    const char* text = arena_.copy_text(key_, key_length - 1);
    auto* signatures = arena_.make<CommitSignatures>();
    signatures_.insert(arena_, text, key_length, signatures);
    for (const char** field : {&signatures->author_name, &signatures->author_email, &signatures->committer_name,
                               &signatures->committer_email}) {
      *field = text;
      text += strlen(text) + 1;
    }
    return signatures;
  }

  // Writes the four texts of the commit's signatures, each with its NUL, to
  // `key_` and returns their length. The last NUL keeps a trailing blank of
  // the last text from being taken for padding.
  size_t signature_key(const git_commit* commit) {
    const git_signature* author = entries_.author != nullptr ? entries_.author(commit) : nullptr;
    const git_signature* committer = entries_.committer != nullptr ? entries_.committer(commit) : nullptr;
    const char* texts[] = {author != nullptr ? author->name : nullptr, author != nullptr ? author->email : nullptr,
                           committer != nullptr ? committer->name : nullptr,
                           committer != nullptr ? committer->email : nullptr};
    size_t lengths[4];
    size_t key_length = 0;
    for (size_t i = 0; i < 4; ++i) key_length += (lengths[i] = texts[i] != nullptr ? strlen(texts[i]) : 0) + 1;
    if (key_length > key_capacity_) {
      key_ = static_cast<char*>(arena_.resize(key_, key_capacity_, 2 * key_length));
      key_capacity_ = 2 * key_length;
    }
    char* end = key_;
    for (size_t i = 0; i < 4; ++i) {
      if (lengths[i] > 0) memcpy(end, texts[i], lengths[i]);
      end += lengths[i];
      *end++ = '\0';
    }
    return key_length;
  }

  void link_parents(CommitEntry& entry, const git_commit* commit) {
    const unsigned int count = entries_.parentcount(commit);
    entry.parents.reserve(arena_, count);
    uint32_t linked = 0;
    for (unsigned int i = 0; i < count; ++i) {
      const git_oid* parent_oid = entries_.parent_id(commit, i);
      if (parent_oid == nullptr) continue;
      char parent_id[kCommitIdLength + 1];
      entries_.oid_fmt(parent_id, parent_oid);
      parent_id[kCommitIdLength] = '\0';
      WaitingCommit& parent = waiting_parent(parent_id);
      parent.children = new (spare_child()) WaitingCommit::Child{&entry, parent.children};
      entry.parents.set(linked++, parent.id);
      pass_on_head_history(entry, parent);
    }
    entry.parents.keep_first(linked);
  }

  // The record of a parent the walk has not reached: the one already waiting,
  // or a new one that waits from now on.
  WaitingCommit& waiting_parent(const char* id) {
    if (auto* waiting = static_cast<WaitingCommit*>(waiting_.find(id, kCommitIdLength))) return *waiting;
    WaitingCommit* parent = spare_waiting_;
    if (parent != nullptr) {
      spare_waiting_ = parent->next_spare;
    } else {
      parent = arena_.make<WaitingCommit>();
    }
    memcpy(parent->id, id, kCommitIdLength + 1);
    parent->in_branch_state = kUndecided;
    parent->children = nullptr;
    waiting_.insert(arena_, parent->id, kCommitIdLength, parent);
    return *parent;
  }

  WaitingCommit::Child* spare_child() {
    WaitingCommit::Child* child = spare_children_;
    if (child == nullptr) return arena_.make<WaitingCommit::Child>();
    spare_children_ = child->next;
    return child;
  }

  // The walk has reached the waiting commit, after all its children: its
  // entry takes over their mark, and they are linked to it in the order they
  // were walked. The waiting record and its chain are used again.
  void take_place_of(WaitingCommit& waiting, CommitEntry& entry) {
    entry.in_branch_state = waiting.in_branch_state;
    uint32_t count = 0;
    for (const WaitingCommit::Child* child = waiting.children; child != nullptr; child = child->next) ++count;
    entry.children.reserve(arena_, count);
    WaitingCommit::Child* child = waiting.children;
    for (uint32_t i = count; i-- > 0;) {
      entry.children.set(i, child->entry->id);
      child->entry->parents.replace(waiting.id, entry.id);
      WaitingCommit::Child* next = child->next;
      child->next = spare_children_;
      spare_children_ = child;
      child = next;
    }
    waiting.next_spare = spare_waiting_;
    spare_waiting_ = &waiting;
  }

  // The walk reaches a commit only after all its children, so a child's mark
  // is final when it is passed on: in HEAD's history wins over outside it.
  static void pass_on_head_history(const CommitEntry& child, WaitingCommit& parent) {
    const bool passes = (child.in_branch_state == kInHead && parent.in_branch_state != kInHead) ||
                        (child.in_branch_state == kOutsideHead && parent.in_branch_state == kUndecided);
    if (passes) parent.in_branch_state = child.in_branch_state;
  }

  Libgit2Binding& git_;
  const WalkEntries& entries_;
  CommitList& list_;
  PoolArena& arena_;  // the list's
  const CommitIdText& stash_id_;
  const CommitIdText& head_id_;
  TextIndex waiting_;
  TextIndex signatures_;
  WaitingCommit* spare_waiting_ = nullptr;
  WaitingCommit::Child* spare_children_ = nullptr;
  char* key_ = nullptr;  // the signature key being looked up
  size_t key_capacity_ = 0;
  bool searching_stash_ = true;
};

// Replaces the list of the path by a new, empty one held by `pool`, and makes
// it current.
CommitList* replace_commit_list(HostPool* pool, const char* path) {
  // A failed deletion of the old pool goes unreported: the list is out of
  // the chain all the same.
  if (CommitList* old = find_commit_list(path)) commit_lists.remove(old);
  auto* list = make_list_in<CommitList>(pool);
  list->key = list->arena.copy_text(path);
  commit_lists.append(list);
  commit_lists.current = list;
  return list;
}

}  // namespace

int gitCommitLog(HostArgList* arguments, double* result) {
  const CharArgument directory_argument = char_argument(arguments, 1);
  RepositoryCall call(ENTRY_OF(gitCommitLog), result);
  if (!call.bind()) return 0;
  Libgit2Binding& git = call.git();

  const PoolBlock directory = copy_path(call.pool(), directory_argument);
  if (!directory) return call.fail();
  GitHandle walk = GIT_HANDLE(git, git_revwalk_free);
  GitHandle head = GIT_HANDLE(git, git_reference_free);
  GitHandle stash = GIT_HANDLE(git, git_reference_free);
  if (call.open_at(directory.data()) != 0) {
    HOST_ERROR("An error occurred while opening local repository '%s'.", directory.data());
    return call.fail();
  }
  git_repository* repository = call.repository();

  WalkEntries entries;
  CommitIdText stash_id;
  CommitIdText head_id;
  if (!entries.resolve(git) || GIT_CALL_NEEDED(git, git_revwalk_new, walk.out(), repository) < 0 ||
      !set_up_walk(git, entries, repository, walk.get(), stash, head, &stash_id, &head_id)) {
    return call.report_and_fail();
  }

  // The call's pool becomes the list's: it goes when the list goes.
  CommitList* list = replace_commit_list(call.pool(), directory.data());
  bool failed = false;
  if (entries.next != nullptr) {
    CommitWalk builder(git, entries, *list, stash_id, head_id);
    git_oid oid;
    int code = 0;
    while ((code = entries.next(&oid, walk.get())) == 0) {
      if (!builder.list_commit(repository, &oid)) failed = true;
    }
    // An error is not the end of the history: the list is incomplete.
    if (code != GIT_ITEROVER) {
      git.report_error();
      failed = true;
    }
  }
  return failed ? call.fail() : call.end_with(list->entries.size());
}
