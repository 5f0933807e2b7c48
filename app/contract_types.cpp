// The named types of the command contract (app/contract.h): the records the
// commands take and answer, as the front end sees them. Each type follows
// its writer or reader in the subsystem named above it; the tests check
// every reply they see against these.
#include "app/contract.h"

namespace vc::app {
namespace {

// Adjacent string pieces join into one type, so each piece must keep its own `;` or `|`. In `b?: T
// | null` the member may be missing or null; in `b?: T` it may only be missing, so a writer must
// leave it out rather than write null. Undeclared members are refused, so a field added to a reply
// has to be added here as well. Tuple order matters: `largest_files` takes `[120, "a.c"]`, while
// `top_extensions` takes `["c", 120]`. A literal such as `ok: true` matches that value alone.
constexpr NamedType kTypes[] = {
    // Markdown (tools/markdown_sections.cpp, tools/match_rows.cpp).
    {"MarkdownSection", "{ index: number; start: number; end: number; markdown: string }"},
    {"MatchRow", "{ competition: string; time: string; tip: string; home: string; away: string; link: string }"},

    // Network (tools/proxy.cpp, tools/feeds.cpp, tools/render_page.cpp).
    {"ProxyRequest",
     "{ url: string; method?: string | null; headers?: Record<string, string> | null; body?: string | null;"
     "  responseType?: string | null; timeoutMs?: number | null }"},
    {"ProxyResponse",
     "{ status: number; statusText: string; headers: Record<string, string>; body: string;"
     "  responseType: 'json' | 'text' | 'base64'; url: string }"},
    {"FeedItem",
     "{ id: string | null; title: string | null; link: string | null; date: string | null;"
     "  content: string | null; enclosure: null }"},
    {"FeedFetchResult",
     "{ feed: { title: string | null; link: string | null; description: string | null }; items: FeedItem[];"
     "  resolvedUrl: string; discoveredFrom: string | null; discoveredFeedUrl: string | null;"
     "  faviconUrl: string | null }"},
    {"RenderPageHtmlOptions",
     "{ timeoutMs?: number | null; postLoadWaitMs?: number | null; maxBytes?: number | null;"
     "  userAgent?: string | null }"},

    // Files (tools/pdf.cpp, tools/local_search.cpp).
    {"PdfPageText", "{ pageNumber: number; text: string }"},
    {"SearchLine", "{ lineNumber: number; lineText: string }"},
    // skippedLines: lines the pattern could not be tried on within its work
    // limit, when there are any.
    {"SearchFileResult", "{ path: string; title: string; matches: SearchLine[]; skippedLines?: number }"},

    // Folder analysis (analyzer/options.cpp, analyzer/candidates.cpp,
    // analyzer/repo_analyzer.cpp).
    {"AnalyzeFolderOptions",
     "{ mode?: string | null; targetTokens?: number | null; maxFilesScan?: number | null;"
     "  maxDumpFiles?: number | null; maxDumpTotalBytes?: number | null; maxDumpFileBytes?: number | null;"
     "  maxCandidateFiles?: number | null; includeCode?: boolean | null; includeSensitiveFiles?: boolean | null;"
     "  respectGitignore?: boolean | null; respectIgnore?: boolean | null; ignoreDirs?: string[] | null;"
     "  ignoreGlobs?: string[] | null; ignoreExtensions?: string[] | null; selectedPaths?: string[] | null }"},
    {"AnalyzeCaps",
     "{ maxFilesScan: number; maxDumpFiles: number; maxDumpTotalBytes: number; maxDumpFileBytes: number;"
     "  targetTokens: number }"},
    {"AnalyzeSkippedCounts",
     "{ gitignored: number; ignoredDir: number; secret: number; nonCandidate: number; empty: number;"
     "  minified: number; binary: number; readError: number; capMaxFiles: number; capTotalBytes: number }"},
    {"DumpCandidateList",
     "{ folderName: string; rootPath: string; candidates: { path: string; bytes: number }[]; truncated: boolean;"
     "  scannedFiles: number; eligibleFiles: number; caps: AnalyzeCaps; skipped: AnalyzeSkippedCounts }"},
    {"CodeExcerpt", "{ path: string; reason: string; language: string; excerpt: string }"},
    {"RepoFacts",
     "{ path: string; name: string; total_files: number; total_bytes: number;"
     "  top_extensions: [string, number][]; largest_files: [number, string][]; ecosystems: string[];"
     "  requirements: string[]; readme_excerpt: string | null; license_excerpt: null;"
     "  top_referenced_files: [string, number][]; code_excerpts: CodeExcerpt[]; notes: string[] }"},
    {"RepoAnalysis", "{ folder_name: string; parts: string[]; repo: RepoFacts }"},

    // AI command-line tools, cloning and the studio (bridge/codex.cpp,
    // bridge/git_clone.cpp, bridge/studio_runner.cpp, bridge/studio_preview.cpp).
    {"CliLoginStatus", "{ available: boolean; loggedIn: boolean; provider: string | null; message: string }"},
    {"CliChatReply", "{ content: string }"},
    {"GitCloneResult",
     "{ ok: true; provider: string; owner: string; repo: string; localPath: string; branch: string;"
     "  headSha: string; message: string }"},
    {"PreflightCheck", "{ id: string; ok: boolean; message: string }"},
    {"PreflightReport",
     "{ ok: boolean; checks: PreflightCheck[]; manager: string; managerBin: string; errorCode: string;"
     "  diagnostics: string }"},
    {"StudioPrepareArgs",
     "{ sessionId: string; code: string; files?: Record<string, string> | null; deps?: string[] | null;"
     "  runtimeMode?: string | null; tables?: unknown[] | null; apiMocks?: unknown[] | null;"
     "  installOnly?: boolean | null }"},
    {"ResolvedDependency", "{ name: string; requested: string; installed: string; status: string }"},
    {"PreviewResult",
     "{ previewUrl: string; installOnly: boolean; bridgeToken: string; declaredDeps: string[];"
     "  resolvedDeps: ResolvedDependency[]; installCached: boolean; manager: string; diagnostics: string }"},

    // Sync with GitHub and GitLab (sync/records.cpp, sync/auth_records.cpp and
    // the providers' command files).
    {"ProviderUser", "{ id?: number; username: string; name: string | null; avatarUrl: string | null }"},
    {"ProviderAuthStatus",
     "{ available: true; connected: boolean; tokenStored: boolean; authMethod: 'oauth' | 'pat' | null;"
     "  user: ProviderUser | null; message: string }"},
    {"DeviceFlowStart",
     "{ clientId: string; scope: string; deviceCode: string | null; userCode: string | null;"
     "  verificationUri: string | null; expiresIn: number | null }"},
    {"GitLabOAuthStart", "{ clientId: string; scope: string; redirectUri: string; authorizeUrl: string }"},
    {"RepoProbe",
     "{ ok: true; owner: string; repo: string; defaultBranch: string; headSha: string; isPrivate: boolean;"
     "  message: null }"},
    {"BranchInfo", "{ name: string; headSha: string }"},
    {"BranchCreateResult", "{ ok: true; branch: string; headSha: string; defaultBranch: string }"},
    {"AccessibleRepo",
     "{ id: number; owner: string; name: string; description: string | null; defaultBranch: string;"
     "  checked: boolean }"},
    {"AccessibleRepoPage", "{ repos: AccessibleRepo[]; cursor: string | null }"},
    {"NamespaceItem", "{ id: string; owner: string; label: string; kind: 'personal' | 'organization' | 'group' }"},
    {"RepoCreateResult",
     "{ ok: true; provider: 'github' | 'gitlab'; owner: string; repo: string; defaultBranch: string;"
     "  cloneUrl: string; webUrl: string | null; message: string }"},
    {"RemoteWorkspaceEntry",
     "{ key: string; name: string; remoteRoot: string; createdAt?: string; updatedAt?: string;"
     "  archived?: boolean; legacy?: boolean; refused?: string }"},
    {"WorkspaceRegistry", "{ version: number; updatedAt: string; workspaces: RemoteWorkspaceEntry[] }"},
    {"RemoteWorkspaceList",
     "{ ok: true; defaultBranch: string; headSha: string; legacyDetected: boolean;"
     "  registry: WorkspaceRegistry | null }"},
    {"RemoteIssue", "{ number: number; title: string; body: string; state: string; labels: string[] }"},
    {"SyncPreviewResult",
     "{ ok: true; defaultBranch: string; headSha: string; remoteManifest: unknown; remoteWorkspace: unknown;"
     "  remoteIssues: RemoteIssue[] }"},
    {"RepoFileInput", "{ path: string; content: string }"},
    {"SyncIssueOperationInput",
     "{ kind: 'upsert_issue'; documentId: string; title: string; body: string; labels?: string[] | null;"
     "  issueNumber?: number | null; discussionNumber?: number | null }"
     " | { kind: 'tombstone_issue'; documentId: string; body: string; issueNumber?: number | null;"
     "  discussionNumber?: number | null }"
     " | { kind: 'upsert_comment'; commentId: string; documentId: string; parentId?: string | null; body: string;"
     "  issueNumber?: number | null; discussionNumber?: number | null; remoteCommentId?: number | null;"
     "  remoteCommentNodeId?: string | null }"
     " | { kind: 'tombstone_comment'; commentId: string; body: string; issueNumber?: number | null;"
     "  discussionNumber?: number | null; remoteCommentId?: number | null; remoteCommentNodeId?: string | null }"},
    {"DocumentIssueMapping", "{ documentId: string; issueNumber?: number; discussionNumber?: number }"},
    {"CommentIssueMapping",
     "{ commentId: string; issueNumber?: number; discussionNumber?: number; remoteCommentId?: number;"
     "  remoteCommentNodeId?: string }"},
    {"SyncApplyResult",
     "{ ok: true; defaultBranch: string; headSha: string;"
     "  issueMappings: { documents: DocumentIssueMapping[]; comments: CommentIssueMapping[] } }"},
    {"PagesPublishResult",
     "{ ok: true; defaultBranch: string; branch: string; headSha: string; changedFiles: number;"
     "  pagesUrl: string }"},
    {"CollabFeedItem",
     "{ id: string; typeLabel: string; actor: string; title: string; body: string; url: string;"
     "  createdAt: string }"},

    // The game (game/snapshot_json.cpp, the names of game/records.cpp,
    // game/terrain.cpp and game/villager.cpp).
    {"TileClass", "'land' | 'fresh-water' | 'shallow-water' | 'deep-water'"},
    {"Biome", "'woodland' | 'fertile-belt' | 'highlands' | 'wetlands' | 'spirit-site'"},
    {"ZoneKind", "'civic-core' | 'housing-cluster' | 'food-belt' | 'defensive-ring'"},
    {"TerrainMask", "{ cols: number; rows: number; tiles: TileClass[] }"},
    {"BiomeMask", "{ cols: number; rows: number; tiles: Biome[] }"},
    {"GridPoint", "{ x: number; y: number }"},
    {"GameClock", "{ tickCount: number; elapsedMs: number; day: number; seasonIndex: number; hourOfDay: number }"},
    {"Card",
     "{ instanceId: string;"
     "  domain: 'creatures' | 'construction' | 'economy' | 'social' | 'terrain-transport' | 'world';"
     "  actionKey: string; title: string; body: string; targetKind: string | null; targetId: string | null;"
     "  targetTileX: number | null; targetTileY: number | null }"},
    {"CardOutcome",
     "{ cardInstanceId: string; actionKey: string; title: string;"
     "  result: 'success' | 'partial' | 'refusal' | 'canceled-no-target' | 'not-found'; detail: string;"
     "  consumed: boolean; tick: number }"},
    {"McOperation",
     "{ id: string; operationKey: string; stage: 'forming' | 'active' | 'crisis' | 'resolution';"
     "  targetHouseholdId: number; targetVillageId: number; ownerVillagerId: number; startedTick: number;"
     "  ticksRemaining: number; durationTicks: number; progress: number; risk: number; support: number }"},
    {"TerrainCellDelta",
     "{ index: number; class: TileClass; moisture: number; heat: number; fertility: number; stability: number }"},
    {"Village",
     "{ id: number; name: string; role: string; settlementKind: string; settlementState: string;"
     "  isClaimable: boolean; islandHint: string; population: number; householdCount: number; morale: number;"
     "  foodSecurity: number; danger: number; structureCount: number; foodStock: number; cookedFood: number;"
     "  fireHeat: number;"
     "  stockpile: { wood: number; stone: number; ore: number; fiber: number; herbs: number; essence: number };"
     "  foodSystem: { cropType: string; cropGrowth: number; harvestReadiness: number; preservedFood: number;"
     "    rationingPolicy: string; kitchenOutput: number; smokehouseOutput: number };"
     "  livestock: { goats: number; rabbits: number; chickens: number; packAnimals: number; grazingQuality: number;"
     "    breedingProgress: number; slaughterPressure: number; penCapacity: number; barnCapacity: number };"
     "  structureEffects: { granaryCapacity: number; wellAccess: number; kilnEfficiency: number;"
     "    toolEfficiency: number; guardCoverage: number; kitchenCapacity: number; smokehouseCapacity: number };"
     "  leaderVillagerId: number | null; leadershipLegitimacy: number; unrest: number; organization: number;"
     "  threatSpawnCooldownTicks: number; threatSpawnBudget: number }"},
    {"Household",
     "{ id: number; villageId: number; memberCount: number; headVillagerId: number | null;"
     "  politicalWeight: number; foodSecurity: number; loyaltyToLeader: number; grievance: number;"
     "  prestige: number; security: number }"},
    {"VillagePlan",
     "{ site: { id: string; role: string; settlementKind: string; settlementState: string; isClaimable: boolean;"
     "    islandId: number; coreX: number; coreY: number };"
     "  structures: { id: string; kind: string; prototypeId: string; tileX: number; tileY: number; cols: number;"
     "    rows: number; rotation: number; zone: ZoneKind }[];"
     "  zones: { kind: ZoneKind; cells: GridPoint[]; outline: GridPoint[] }[];"
     "  laneTiles: GridPoint[];"
     "  summary: { houses: number; farms: number; gates: number; watchPosts: number; wallSegments: number;"
     "    utilityStructures: number; workStructures: number; defenseStructures: number } }"},
    {"Skills",
     "{ farming: number; hunting: number; mining: number; gathering: number; crafting: number; magic: number;"
     "  building: number; repairing: number; politics: number; combat: number }"},
    {"Villager",
     "{ id: number; displayName: string; villageId: number; householdId: number; sex: 'male' | 'female';"
     "  lifeStage: 'child' | 'adolescent' | 'adult' | 'elder';"
     "  workFocus: 'idle' | 'farming' | 'hunting' | 'mining' | 'gathering' | 'crafting' | 'channeling'"
     "    | 'hauling' | 'building' | 'repair' | 'guarding' | 'politics';"
     "  ageYears: number; alive: boolean; spouseId: number | null; partnerId: number | null;"
     "  maritalStatus: 'single' | 'courting' | 'betrothed' | 'married' | 'widowed' | 'separated';"
     "  needs: { hunger: number; rest: number; safety: number; belonging: number; purpose: number;"
     "    comfort: number };"
     "  memoryTagCount: number; relationshipCount: number; flaggedCriminal: boolean; flaggedCultist: boolean;"
     "  leadershipDisposition: 'dutiful' | 'ambitious' | 'defiant' | 'fanatical';"
     "  stateLabel: string; moodLabel: string; behaviorLabel: string; primaryJob: string; idleReason: string;"
     "  idleTicks: number; tileX: number; tileY: number; targetTileX: number | null; targetTileY: number | null;"
     "  movementState: string; activityIconKey: string | null; inCombat: boolean;"
     "  assignedTargetKind: string | null; assignedTargetId: string | null; isTravelingByBoat: boolean;"
     "  boatId: string | null; travelState: string | null; careState: string; caregiverId: number | null;"
     "  daysToCareFailure: number; personalityBravery: number; personalityKindness: number;"
     "  personalityLoyalty: number; personalityParanoia: number; personalityDiligence: number;"
     "  personalityViolence: number; skillFarming: number; skillHunting: number; skillMining: number;"
     "  skillGathering: number; skillCrafting: number; skillMagic: number; skillBuilding: number;"
     "  skillRepairing: number; skillPolitics: number; skillCombat: number; equippedWeapon: string | null;"
     "  knownMagic: string[]; activeSpell: string | null; socialRole: string; influence: number;"
     "  loyalistToLeader: boolean; isLeader: boolean; isPlayerControlled: boolean;"
     "  traits: ('resilient' | 'hot-headed' | 'nurturing' | 'stoic' | 'paranoid' | 'ambitious' | 'pacifist'"
     "    | 'hardy' | 'gregarious' | 'reclusive')[];"
     "  passions: Skills; stress: number; mentalState: 'stable' | 'withdrawn' | 'argumentative' | 'panic';"
     "  mentalBreakRisk: number;"
     "  topBonds: { villagerId: number; kind: string; trust: number; grievance: number; status: string }[] }"},
    {"RuntimeEvent",
     "{ tick: number; category: string; title: string; body: string; villagerId: number | null;"
     "  villageId: number | null }"},
    {"VillagerLifeEntry",
     "{ tick: number; category: string; domain: string; severity: string; title: string; body: string }"},
    {"GameSnapshot",
     "{ seed: number; worldId: number; activePlayerVillagerId: number | null; tickCount: number;"
     "  elapsedMs: number; clock: GameClock; cardHand: Card[];"
     "  cardRefill: { chargeMs: number; intervalMs: number; capMs: number }; cardMeta: { handSizeMax: number };"
     "  lastCardOutcome: CardOutcome | null; mcOperations: McOperation[]; terrainMask: TerrainMask | null;"
     "  terrainRevision: number; terrainDelta: { revision: number; changedCells: TerrainCellDelta[] } | null;"
     "  biomeMask: BiomeMask | null; villages: Village[]; households: Household[]; villagePlans: VillagePlan[];"
     "  villagers: Villager[];"
     "  ecology: { speciesKey: string; current: number; carryingCapacity: number; huntedRecently: boolean;"
     "    reproductionPressure: number }[];"
     "  animals: { id: string; speciesKey: string; tileX: number; tileY: number; population: number;"
     "    behaviorState: string; villageId: number | null }[];"
     "  resourceNodes: { id: string; kind: string; tileX: number; tileY: number; islandId: number | null;"
     "    biome: Biome | null; remainingYield: number; respawnCooldownTicks: number; active: boolean;"
     "    villageId: number | null }[];"
     "  creatures: { creatureKey: string;"
     "    threatLevel: 'dormant' | 'whispered' | 'rising' | 'active' | 'calamity';"
     "    lastSeenTick: number | null; active: boolean; pressure: number }[];"
     "  threatEncounters: { id: string; creatureKey: string; tileX: number; tileY: number; intensity: number;"
     "    active: boolean; ageTicks: number; villageId: number | null }[];"
     "  boats: { id: string; tileX: number; tileY: number; originVillageId: number | null;"
     "    destinationVillageId: number | null; villagerId: number | null; missionKind: string;"
     "    cargoFood: number; state: string; progress: number; active: boolean }[];"
     "  constructionSites: { id: string; villageId: number; kind: string; prototypeId: string; tileX: number;"
     "    tileY: number; cols: number; rows: number; rotation: number; zone: ZoneKind;"
     "    assignedBuilderId: number | null; progressTicks: number; buildTicks: number; active: boolean }[];"
     "  recentEvents: RuntimeEvent[];"
     "  villagerLifeJournals: { villagerId: number; entries: VillagerLifeEntry[] }[];"
     "  diplomaticRelations: { sourceVillageId: number; targetVillageId: number; stance: string; trust: number;"
     "    tradeIntensity: number; openRoute: boolean; lastTradeTick: number | null }[];"
     "  housingUsage: { totalHouses: number; occupiedHouses: number; emptyHouses: number;"
     "    householdsWithHome: number; overcrowdedHouseholds: number; homelessHouseholds: number;"
     "    shelterQualityScore: number };"
     "  structureUsage: { kind: string; total: number; activeAssignments: number }[] }"},
};

}  // namespace

// The span views the constant array directly, and its strings are literals, so the result stays
// valid for the whole run and nothing is copied. As the declaration follows this order, moving an
// entry changes the generated text just as editing one does, and the checked-in file must then be
// written again.
std::span<const NamedType> contract_types() { return kTypes; }

}  // namespace vc::app
