// The commands of the back end: their arguments, results and permission
// features. Generated from the command table (app/commands_*.cpp,
// app/contract_types.cpp) by vc-contract: do not edit. The back end's build
// fails while this file differs from the table; `ninja web_contract` in the
// build folder writes it again.

export type MarkdownSection = { index: number, start: number, end: number, markdown: string }

export type MatchRow = { competition: string, time: string, tip: string, home: string, away: string, link: string }

export type ProxyRequest = {
  url: string
  method?: string | null
  headers?: Record<string, string> | null
  body?: string | null
  responseType?: string | null
  timeoutMs?: number | null
}

export type ProxyResponse = {
  status: number
  statusText: string
  headers: Record<string, string>
  body: string
  responseType: 'json' | 'text' | 'base64'
  url: string
}

export type FeedItem = {
  id: string | null
  title: string | null
  link: string | null
  date: string | null
  content: string | null
  enclosure: null
}

export type FeedFetchResult = {
  feed: { title: string | null, link: string | null, description: string | null }
  items: FeedItem[]
  resolvedUrl: string
  discoveredFrom: string | null
  discoveredFeedUrl: string | null
  faviconUrl: string | null
}

export type RenderPageHtmlOptions = {
  timeoutMs?: number | null
  postLoadWaitMs?: number | null
  maxBytes?: number | null
  userAgent?: string | null
}

export type PdfPageText = { pageNumber: number, text: string }

export type SearchLine = { lineNumber: number, lineText: string }

export type SearchFileResult = { path: string, title: string, matches: SearchLine[], skippedLines?: number }

export type AnalyzeFolderOptions = {
  mode?: string | null
  targetTokens?: number | null
  maxFilesScan?: number | null
  maxDumpFiles?: number | null
  maxDumpTotalBytes?: number | null
  maxDumpFileBytes?: number | null
  maxCandidateFiles?: number | null
  includeCode?: boolean | null
  includeSensitiveFiles?: boolean | null
  respectGitignore?: boolean | null
  respectIgnore?: boolean | null
  ignoreDirs?: string[] | null
  ignoreGlobs?: string[] | null
  ignoreExtensions?: string[] | null
  selectedPaths?: string[] | null
}

export type AnalyzeCaps = {
  maxFilesScan: number
  maxDumpFiles: number
  maxDumpTotalBytes: number
  maxDumpFileBytes: number
  targetTokens: number
}

export type AnalyzeSkippedCounts = {
  gitignored: number
  ignoredDir: number
  secret: number
  nonCandidate: number
  empty: number
  minified: number
  binary: number
  readError: number
  capMaxFiles: number
  capTotalBytes: number
}

export type DumpCandidateList = {
  folderName: string
  rootPath: string
  candidates: { path: string, bytes: number }[]
  truncated: boolean
  scannedFiles: number
  eligibleFiles: number
  caps: AnalyzeCaps
  skipped: AnalyzeSkippedCounts
}

export type CodeExcerpt = { path: string, reason: string, language: string, excerpt: string }

export type RepoFacts = {
  path: string
  name: string
  total_files: number
  total_bytes: number
  top_extensions: [string, number][]
  largest_files: [number, string][]
  ecosystems: string[]
  requirements: string[]
  readme_excerpt: string | null
  license_excerpt: null
  top_referenced_files: [string, number][]
  code_excerpts: CodeExcerpt[]
  notes: string[]
}

export type RepoAnalysis = { folder_name: string, parts: string[], repo: RepoFacts }

export type CliLoginStatus = { available: boolean, loggedIn: boolean, provider: string | null, message: string }

export type CliChatReply = { content: string }

export type GitCloneResult = {
  ok: true
  provider: string
  owner: string
  repo: string
  localPath: string
  branch: string
  headSha: string
  message: string
}

export type PreflightCheck = { id: string, ok: boolean, message: string }

export type PreflightReport = {
  ok: boolean
  checks: PreflightCheck[]
  manager: string
  managerBin: string
  errorCode: string
  diagnostics: string
}

export type StudioPrepareArgs = {
  sessionId: string
  code: string
  files?: Record<string, string> | null
  deps?: string[] | null
  runtimeMode?: string | null
  tables?: unknown[] | null
  apiMocks?: unknown[] | null
  installOnly?: boolean | null
}

export type ResolvedDependency = { name: string, requested: string, installed: string, status: string }

export type PreviewResult = {
  previewUrl: string
  installOnly: boolean
  bridgeToken: string
  declaredDeps: string[]
  resolvedDeps: ResolvedDependency[]
  installCached: boolean
  manager: string
  diagnostics: string
}

export type ProviderUser = { id?: number, username: string, name: string | null, avatarUrl: string | null }

export type ProviderAuthStatus = {
  available: true
  connected: boolean
  tokenStored: boolean
  authMethod: 'oauth' | 'pat' | null
  user: ProviderUser | null
  message: string
}

export type DeviceFlowStart = {
  clientId: string
  scope: string
  deviceCode: string | null
  userCode: string | null
  verificationUri: string | null
  expiresIn: number | null
}

export type GitLabOAuthStart = { clientId: string, scope: string, redirectUri: string, authorizeUrl: string }

export type RepoProbe = {
  ok: true
  owner: string
  repo: string
  defaultBranch: string
  headSha: string
  isPrivate: boolean
  message: null
}

export type BranchInfo = { name: string, headSha: string }

export type BranchCreateResult = { ok: true, branch: string, headSha: string, defaultBranch: string }

export type AccessibleRepo = {
  id: number
  owner: string
  name: string
  description: string | null
  defaultBranch: string
  checked: boolean
}

export type AccessibleRepoPage = { repos: AccessibleRepo[], cursor: string | null }

export type NamespaceItem = { id: string, owner: string, label: string, kind: 'personal' | 'organization' | 'group' }

export type RepoCreateResult = {
  ok: true
  provider: 'github' | 'gitlab'
  owner: string
  repo: string
  defaultBranch: string
  cloneUrl: string
  webUrl: string | null
  message: string
}

export type RemoteWorkspaceEntry = {
  key: string
  name: string
  remoteRoot: string
  createdAt?: string
  updatedAt?: string
  archived?: boolean
  legacy?: boolean
  refused?: string
}

export type WorkspaceRegistry = { version: number, updatedAt: string, workspaces: RemoteWorkspaceEntry[] }

export type RemoteWorkspaceList = {
  ok: true
  defaultBranch: string
  headSha: string
  legacyDetected: boolean
  registry: WorkspaceRegistry | null
}

export type RemoteIssue = { number: number, title: string, body: string, state: string, labels: string[] }

export type SyncPreviewResult = {
  ok: true
  defaultBranch: string
  headSha: string
  remoteManifest: unknown
  remoteWorkspace: unknown
  remoteIssues: RemoteIssue[]
}

export type RepoFileInput = { path: string, content: string }

export type SyncIssueOperationInput = {
  kind: 'upsert_issue'
  documentId: string
  title: string
  body: string
  labels?: string[] | null
  issueNumber?: number | null
  discussionNumber?: number | null
} | {
  kind: 'tombstone_issue'
  documentId: string
  body: string
  issueNumber?: number | null
  discussionNumber?: number | null
} | {
  kind: 'upsert_comment'
  commentId: string
  documentId: string
  parentId?: string | null
  body: string
  issueNumber?: number | null
  discussionNumber?: number | null
  remoteCommentId?: number | null
  remoteCommentNodeId?: string | null
} | {
  kind: 'tombstone_comment'
  commentId: string
  body: string
  issueNumber?: number | null
  discussionNumber?: number | null
  remoteCommentId?: number | null
  remoteCommentNodeId?: string | null
}

export type DocumentIssueMapping = { documentId: string, issueNumber?: number, discussionNumber?: number }

export type CommentIssueMapping = {
  commentId: string
  issueNumber?: number
  discussionNumber?: number
  remoteCommentId?: number
  remoteCommentNodeId?: string
}

export type SyncApplyResult = {
  ok: true
  defaultBranch: string
  headSha: string
  issueMappings: { documents: DocumentIssueMapping[], comments: CommentIssueMapping[] }
}

export type PagesPublishResult = {
  ok: true
  defaultBranch: string
  branch: string
  headSha: string
  changedFiles: number
  pagesUrl: string
}

export type CollabFeedItem = {
  id: string
  typeLabel: string
  actor: string
  title: string
  body: string
  url: string
  createdAt: string
}

export type TileClass = 'land' | 'fresh-water' | 'shallow-water' | 'deep-water'

export type Biome = 'woodland' | 'fertile-belt' | 'highlands' | 'wetlands' | 'spirit-site'

export type ZoneKind = 'civic-core' | 'housing-cluster' | 'food-belt' | 'defensive-ring'

export type TerrainMask = { cols: number, rows: number, tiles: TileClass[] }

export type BiomeMask = { cols: number, rows: number, tiles: Biome[] }

export type GridPoint = { x: number, y: number }

export type GameClock = { tickCount: number, elapsedMs: number, day: number, seasonIndex: number, hourOfDay: number }

export type Card = {
  instanceId: string
  domain: 'creatures' | 'construction' | 'economy' | 'social' | 'terrain-transport' | 'world'
  actionKey: string
  title: string
  body: string
  targetKind: string | null
  targetId: string | null
  targetTileX: number | null
  targetTileY: number | null
}

export type CardOutcome = {
  cardInstanceId: string
  actionKey: string
  title: string
  result: 'success' | 'partial' | 'refusal' | 'canceled-no-target' | 'not-found'
  detail: string
  consumed: boolean
  tick: number
}

export type McOperation = {
  id: string
  operationKey: string
  stage: 'forming' | 'active' | 'crisis' | 'resolution'
  targetHouseholdId: number
  targetVillageId: number
  ownerVillagerId: number
  startedTick: number
  ticksRemaining: number
  durationTicks: number
  progress: number
  risk: number
  support: number
}

export type TerrainCellDelta = {
  index: number
  class: TileClass
  moisture: number
  heat: number
  fertility: number
  stability: number
}

export type Village = {
  id: number
  name: string
  role: string
  settlementKind: string
  settlementState: string
  isClaimable: boolean
  islandHint: string
  population: number
  householdCount: number
  morale: number
  foodSecurity: number
  danger: number
  structureCount: number
  foodStock: number
  cookedFood: number
  fireHeat: number
  stockpile: { wood: number, stone: number, ore: number, fiber: number, herbs: number, essence: number }
  foodSystem: {
    cropType: string
    cropGrowth: number
    harvestReadiness: number
    preservedFood: number
    rationingPolicy: string
    kitchenOutput: number
    smokehouseOutput: number
  }
  livestock: {
    goats: number
    rabbits: number
    chickens: number
    packAnimals: number
    grazingQuality: number
    breedingProgress: number
    slaughterPressure: number
    penCapacity: number
    barnCapacity: number
  }
  structureEffects: {
    granaryCapacity: number
    wellAccess: number
    kilnEfficiency: number
    toolEfficiency: number
    guardCoverage: number
    kitchenCapacity: number
    smokehouseCapacity: number
  }
  leaderVillagerId: number | null
  leadershipLegitimacy: number
  unrest: number
  organization: number
  threatSpawnCooldownTicks: number
  threatSpawnBudget: number
}

export type Household = {
  id: number
  villageId: number
  memberCount: number
  headVillagerId: number | null
  politicalWeight: number
  foodSecurity: number
  loyaltyToLeader: number
  grievance: number
  prestige: number
  security: number
}

export type VillagePlan = {
  site: {
    id: string
    role: string
    settlementKind: string
    settlementState: string
    isClaimable: boolean
    islandId: number
    coreX: number
    coreY: number
  }
  structures: {
    id: string
    kind: string
    prototypeId: string
    tileX: number
    tileY: number
    cols: number
    rows: number
    rotation: number
    zone: ZoneKind
  }[]
  zones: { kind: ZoneKind, cells: GridPoint[], outline: GridPoint[] }[]
  laneTiles: GridPoint[]
  summary: {
    houses: number
    farms: number
    gates: number
    watchPosts: number
    wallSegments: number
    utilityStructures: number
    workStructures: number
    defenseStructures: number
  }
}

export type Skills = {
  farming: number
  hunting: number
  mining: number
  gathering: number
  crafting: number
  magic: number
  building: number
  repairing: number
  politics: number
  combat: number
}

export type Villager = {
  id: number
  displayName: string
  villageId: number
  householdId: number
  sex: 'male' | 'female'
  lifeStage: 'child' | 'adolescent' | 'adult' | 'elder'
  workFocus: 'idle' | 'farming' | 'hunting' | 'mining' | 'gathering' | 'crafting' | 'channeling' | 'hauling' | 'building' | 'repair' | 'guarding' | 'politics'
  ageYears: number
  alive: boolean
  spouseId: number | null
  partnerId: number | null
  maritalStatus: 'single' | 'courting' | 'betrothed' | 'married' | 'widowed' | 'separated'
  needs: {
    hunger: number
    rest: number
    safety: number
    belonging: number
    purpose: number
    comfort: number
  }
  memoryTagCount: number
  relationshipCount: number
  flaggedCriminal: boolean
  flaggedCultist: boolean
  leadershipDisposition: 'dutiful' | 'ambitious' | 'defiant' | 'fanatical'
  stateLabel: string
  moodLabel: string
  behaviorLabel: string
  primaryJob: string
  idleReason: string
  idleTicks: number
  tileX: number
  tileY: number
  targetTileX: number | null
  targetTileY: number | null
  movementState: string
  activityIconKey: string | null
  inCombat: boolean
  assignedTargetKind: string | null
  assignedTargetId: string | null
  isTravelingByBoat: boolean
  boatId: string | null
  travelState: string | null
  careState: string
  caregiverId: number | null
  daysToCareFailure: number
  personalityBravery: number
  personalityKindness: number
  personalityLoyalty: number
  personalityParanoia: number
  personalityDiligence: number
  personalityViolence: number
  skillFarming: number
  skillHunting: number
  skillMining: number
  skillGathering: number
  skillCrafting: number
  skillMagic: number
  skillBuilding: number
  skillRepairing: number
  skillPolitics: number
  skillCombat: number
  equippedWeapon: string | null
  knownMagic: string[]
  activeSpell: string | null
  socialRole: string
  influence: number
  loyalistToLeader: boolean
  isLeader: boolean
  isPlayerControlled: boolean
  traits: ('resilient' | 'hot-headed' | 'nurturing' | 'stoic' | 'paranoid' | 'ambitious' | 'pacifist' | 'hardy' | 'gregarious' | 'reclusive')[]
  passions: Skills
  stress: number
  mentalState: 'stable' | 'withdrawn' | 'argumentative' | 'panic'
  mentalBreakRisk: number
  topBonds: { villagerId: number, kind: string, trust: number, grievance: number, status: string }[]
}

export type RuntimeEvent = {
  tick: number
  category: string
  title: string
  body: string
  villagerId: number | null
  villageId: number | null
}

export type VillagerLifeEntry = { tick: number, category: string, domain: string, severity: string, title: string, body: string }

export type GameSnapshot = {
  seed: number
  worldId: number
  activePlayerVillagerId: number | null
  tickCount: number
  elapsedMs: number
  clock: GameClock
  cardHand: Card[]
  cardRefill: { chargeMs: number, intervalMs: number, capMs: number }
  cardMeta: { handSizeMax: number }
  lastCardOutcome: CardOutcome | null
  mcOperations: McOperation[]
  terrainMask: TerrainMask | null
  terrainRevision: number
  terrainDelta: { revision: number, changedCells: TerrainCellDelta[] } | null
  biomeMask: BiomeMask | null
  villages: Village[]
  households: Household[]
  villagePlans: VillagePlan[]
  villagers: Villager[]
  ecology: {
    speciesKey: string
    current: number
    carryingCapacity: number
    huntedRecently: boolean
    reproductionPressure: number
  }[]
  animals: {
    id: string
    speciesKey: string
    tileX: number
    tileY: number
    population: number
    behaviorState: string
    villageId: number | null
  }[]
  resourceNodes: {
    id: string
    kind: string
    tileX: number
    tileY: number
    islandId: number | null
    biome: Biome | null
    remainingYield: number
    respawnCooldownTicks: number
    active: boolean
    villageId: number | null
  }[]
  creatures: {
    creatureKey: string
    threatLevel: 'dormant' | 'whispered' | 'rising' | 'active' | 'calamity'
    lastSeenTick: number | null
    active: boolean
    pressure: number
  }[]
  threatEncounters: {
    id: string
    creatureKey: string
    tileX: number
    tileY: number
    intensity: number
    active: boolean
    ageTicks: number
    villageId: number | null
  }[]
  boats: {
    id: string
    tileX: number
    tileY: number
    originVillageId: number | null
    destinationVillageId: number | null
    villagerId: number | null
    missionKind: string
    cargoFood: number
    state: string
    progress: number
    active: boolean
  }[]
  constructionSites: {
    id: string
    villageId: number
    kind: string
    prototypeId: string
    tileX: number
    tileY: number
    cols: number
    rows: number
    rotation: number
    zone: ZoneKind
    assignedBuilderId: number | null
    progressTicks: number
    buildTicks: number
    active: boolean
  }[]
  recentEvents: RuntimeEvent[]
  villagerLifeJournals: { villagerId: number, entries: VillagerLifeEntry[] }[]
  diplomaticRelations: {
    sourceVillageId: number
    targetVillageId: number
    stance: string
    trust: number
    tradeIntensity: number
    openRoute: boolean
    lastTradeTick: number | null
  }[]
  housingUsage: {
    totalHouses: number
    occupiedHouses: number
    emptyHouses: number
    householdsWithHome: number
    overcrowdedHouseholds: number
    homelessHouseholds: number
    shelterQualityScore: number
  }
  structureUsage: { kind: string, total: number, activeAssignments: number }[]
}

/** Every command: the argument object `invoke` sends and the result it resolves with. */
export interface Commands {
  split_markdown_into_sections: {
    args: { markdown: string }
    result: MarkdownSection[]
  }
  rewrite_preview_markdown: {
    args: { markdown: string, assetMap: Record<string, string> }
    result: string
  }
  extract_match_rows: {
    args: { markdown: string }
    result: MatchRow[]
  }
  proxy_fetch: {
    args: { url: string, headers?: Record<string, string> | null }
    result: number[]
  }
  proxy_request: {
    args: { request: ProxyRequest }
    result: ProxyResponse
  }
  rss_fetch: {
    args: { url: string, maxItems?: number | null }
    result: FeedFetchResult
  }
  render_page_html: {
    args: { url: string, options?: RenderPageHtmlOptions | null }
    result: string
  }
  github_auth_set_pat: {
    args: { token: string }
    result: null
  }
  github_auth_clear_pat: {
    args: {}
    result: null
  }
  github_auth_status: {
    args: {}
    result: ProviderAuthStatus
  }
  github_auth_begin_oauth: {
    args: {}
    result: DeviceFlowStart
  }
  github_auth_complete_oauth: {
    args: { code: string, state: string, codeVerifier: string, redirectUri: string }
    result: ProviderAuthStatus
  }
  github_auth_sign_in_check: {
    args: {}
    result: string | null
  }
  github_repo_probe: {
    args: { owner: string, repo: string, branch?: string | null }
    result: RepoProbe
  }
  github_repo_list_branches: {
    args: { owner: string, repo: string }
    result: BranchInfo[]
  }
  github_repo_create_branch: {
    args: { owner: string, repo: string, branch: string, fromBranch?: string | null }
    result: BranchCreateResult
  }
  github_repo_list_accessible: {
    args: { cursor?: string | null }
    result: AccessibleRepoPage
  }
  github_repo_list_namespaces: {
    args: {}
    result: NamespaceItem[]
  }
  github_repo_create: {
    args: { owner: string, repo: string, visibility?: string | null, description?: string | null }
    result: RepoCreateResult
  }
  github_repo_workspaces_list: {
    args: { owner: string, repo: string, branch?: string | null, repoRoot?: string | null }
    result: RemoteWorkspaceList
  }
  github_sync_preview: {
    args: {
      owner: string
      repo: string
      branch?: string | null
      remoteRoot?: string | null
      commentMode?: string | null
      localManifest?: unknown
    }
    result: SyncPreviewResult
  }
  github_sync_apply: {
    args: {
      owner: string
      repo: string
      branch?: string | null
      remoteRoot?: string | null
      commentMode?: string | null
      expectedHeadSha?: string | null
      commitMessage?: string | null
      files: RepoFileInput[]
      deletePaths?: string[] | null
      issueOps?: SyncIssueOperationInput[] | null
    }
    result: SyncApplyResult
  }
  github_pages_publish: {
    args: {
      owner: string
      repo: string
      branch?: string | null
      commitMessage?: string | null
      files: RepoFileInput[]
      expectedHeadSha?: string | null
    }
    result: PagesPublishResult
  }
  github_collab_feed: {
    args: { owner: string, repo: string }
    result: { events: CollabFeedItem[] }
  }
  gitlab_auth_set_pat: {
    args: { token: string }
    result: null
  }
  gitlab_auth_clear_pat: {
    args: {}
    result: null
  }
  gitlab_auth_status: {
    args: {}
    result: ProviderAuthStatus
  }
  gitlab_auth_begin_oauth: {
    args: {}
    result: GitLabOAuthStart
  }
  gitlab_auth_complete_oauth: {
    args: { code: string, state: string, codeVerifier: string, redirectUri: string }
    result: ProviderAuthStatus
  }
  gitlab_repo_probe: {
    args: { owner: string, repo: string, branch?: string | null }
    result: RepoProbe
  }
  gitlab_repo_list_branches: {
    args: { owner: string, repo: string }
    result: BranchInfo[]
  }
  gitlab_repo_create_branch: {
    args: { owner: string, repo: string, branch: string, fromBranch?: string | null }
    result: BranchCreateResult
  }
  gitlab_repo_list_accessible: {
    args: { cursor?: string | null }
    result: AccessibleRepoPage
  }
  gitlab_repo_list_namespaces: {
    args: {}
    result: NamespaceItem[]
  }
  gitlab_repo_create: {
    args: {
      namespaceId: string
      owner: string
      repo: string
      visibility?: string | null
      description?: string | null
    }
    result: RepoCreateResult
  }
  gitlab_repo_workspaces_list: {
    args: { owner: string, repo: string, branch?: string | null, repoRoot?: string | null }
    result: RemoteWorkspaceList
  }
  gitlab_sync_preview: {
    args: {
      owner: string
      repo: string
      branch?: string | null
      remoteRoot?: string | null
      commentMode?: string | null
      localManifest?: unknown
    }
    result: SyncPreviewResult
  }
  gitlab_sync_apply: {
    args: {
      owner: string
      repo: string
      branch?: string | null
      remoteRoot?: string | null
      commentMode?: string | null
      expectedHeadSha?: string | null
      commitMessage?: string | null
      files: RepoFileInput[]
      deletePaths?: string[] | null
      issueOps?: SyncIssueOperationInput[] | null
    }
    result: SyncApplyResult
  }
  gitlab_pages_publish: {
    args: {
      owner: string
      repo: string
      branch?: string | null
      commitMessage?: string | null
      files: RepoFileInput[]
      expectedHeadSha?: string | null
    }
    result: PagesPublishResult
  }
  gitlab_collab_feed: {
    args: { owner: string, repo: string }
    result: { events: CollabFeedItem[] }
  }
  analyze_folder: {
    args: { path: string, options?: AnalyzeFolderOptions | null, requestId?: string | null }
    result: RepoAnalysis
  }
  cancel_analyze_folder: {
    args: { requestId: string }
    result: null
  }
  list_dump_candidates: {
    args: { path: string, options?: AnalyzeFolderOptions | null, requestId?: string | null }
    result: DumpCandidateList
  }
  game_new_world: {
    args: { seed?: number | null, terrainMask?: TerrainMask | null }
    result: GameSnapshot
  }
  game_get_world: {
    args: {}
    result: GameSnapshot | null
  }
  game_tick: {
    args: { deltaMs: number }
    result: GameSnapshot
  }
  game_play_card: {
    args: { cardInstanceId: string }
    result: GameSnapshot
  }
  codex_login_status: {
    args: {}
    result: CliLoginStatus
  }
  codex_start_device_auth: {
    args: {}
    result: null
  }
  codex_logout: {
    args: {}
    result: null
  }
  codex_exec_chat: {
    args: { prompt: string, model?: string | null, timeoutMs?: number | null }
    result: CliChatReply
  }
  gemini_login_status: {
    args: {}
    result: CliLoginStatus
  }
  gemini_start_login: {
    args: {}
    result: null
  }
  gemini_logout: {
    args: {}
    result: null
  }
  gemini_exec_chat: {
    args: { prompt: string, model?: string | null, timeoutMs?: number | null }
    result: CliChatReply
  }
  git_repo_clone: {
    args: { provider: 'github' | 'gitlab', owner: string, repo: string, destination: string }
    result: GitCloneResult
  }
  studio_preflight: {
    args: {}
    result: PreflightReport
  }
  studio_open_session: {
    args: {}
    result: { sessionId: string }
  }
  studio_close_session: {
    args: { sessionId: string }
    result: { ok: true }
  }
  studio_prepare_preview: {
    args: { args: StudioPrepareArgs }
    result: PreviewResult
  }
  capture_screen: {
    args: {}
    result: string
  }
  capture_screen_to_base64: {
    args: {}
    result: string
  }
  capture_screen_to_clipboard: {
    args: {}
    result: null
  }
  read_pdf_bytes: {
    args: { path: string }
    result: number[]
  }
  extract_pdf_pages: {
    args: { path: string }
    result: PdfPageText[]
  }
  search_workspace_local: {
    args: { rootPath: string, query: string, isRegex: boolean }
    result: SearchFileResult[]
  }
  save_export_to_downloads: {
    args: { filename: string, bytesBase64: string }
    result: string
  }
  open_downloads_folder: {
    args: {}
    result: null
  }
  open_path_parent: {
    args: { path: string }
    result: null
  }
}

/** The application's permission features, each with the commands it grants. */
export interface Features {
  'ai-auth': 'codex_login_status' | 'codex_start_device_auth' | 'codex_logout' | 'codex_exec_chat' | 'gemini_login_status' | 'gemini_start_login' | 'gemini_logout' | 'gemini_exec_chat'
  'analyze-folder': 'analyze_folder' | 'cancel_analyze_folder' | 'list_dump_candidates'
  'capture-screen': 'capture_screen' | 'capture_screen_to_base64' | 'capture_screen_to_clipboard'
  'export-files': 'save_export_to_downloads' | 'open_path_parent'
  'game-runtime': 'game_new_world' | 'game_get_world' | 'game_tick' | 'game_play_card'
  'github-sync': 'github_auth_set_pat' | 'github_auth_clear_pat' | 'github_auth_status' | 'github_auth_begin_oauth' | 'github_auth_complete_oauth' | 'github_auth_sign_in_check' | 'github_repo_probe' | 'github_repo_list_branches' | 'github_repo_create_branch' | 'github_repo_list_accessible' | 'github_repo_list_namespaces' | 'github_repo_create' | 'github_repo_workspaces_list' | 'github_sync_preview' | 'github_sync_apply' | 'github_pages_publish' | 'github_collab_feed'
  'gitlab-sync': 'gitlab_auth_set_pat' | 'gitlab_auth_clear_pat' | 'gitlab_auth_status' | 'gitlab_auth_begin_oauth' | 'gitlab_auth_complete_oauth' | 'gitlab_repo_probe' | 'gitlab_repo_list_branches' | 'gitlab_repo_create_branch' | 'gitlab_repo_list_accessible' | 'gitlab_repo_list_namespaces' | 'gitlab_repo_create' | 'gitlab_repo_workspaces_list' | 'gitlab_sync_preview' | 'gitlab_sync_apply' | 'gitlab_pages_publish' | 'gitlab_collab_feed'
  'open-downloads-folder': 'open_downloads_folder'
  'proxy-fetch': 'proxy_fetch' | 'proxy_request'
  'read-pdf-bytes': 'read_pdf_bytes'
  'render-page-html': 'render_page_html'
  'rss-fetch': 'rss_fetch'
  'studio-runtime': 'studio_preflight' | 'studio_open_session' | 'studio_close_session' | 'studio_prepare_preview'
  'document-tools': 'split_markdown_into_sections' | 'rewrite_preview_markdown' | 'extract_match_rows' | 'extract_pdf_pages' | 'search_workspace_local'
}

/** The desktop layer's own commands, "plugin:<module>|<command>". */
export type PluginCommand =
  | 'plugin:app|version'
  | 'plugin:app|name'
  | 'plugin:app|framework_version'
  | 'plugin:app|identifier'
  | 'plugin:app|bundle_type'
  | 'plugin:app|register_listener'
  | 'plugin:app|remove_listener'
  | 'plugin:app|app_show'
  | 'plugin:app|app_hide'
  | 'plugin:app|default_window_icon'
  | 'plugin:app|set_app_theme'
  | 'plugin:event|listen'
  | 'plugin:event|unlisten'
  | 'plugin:event|emit'
  | 'plugin:event|emit_to'
  | 'plugin:image|new'
  | 'plugin:image|from_bytes'
  | 'plugin:image|from_path'
  | 'plugin:image|rgba'
  | 'plugin:image|size'
  | 'plugin:menu|new'
  | 'plugin:menu|append'
  | 'plugin:menu|prepend'
  | 'plugin:menu|insert'
  | 'plugin:menu|remove'
  | 'plugin:menu|remove_at'
  | 'plugin:menu|items'
  | 'plugin:menu|get'
  | 'plugin:menu|popup'
  | 'plugin:menu|create_default'
  | 'plugin:menu|set_as_app_menu'
  | 'plugin:menu|set_as_window_menu'
  | 'plugin:menu|text'
  | 'plugin:menu|set_text'
  | 'plugin:menu|is_enabled'
  | 'plugin:menu|set_enabled'
  | 'plugin:menu|set_accelerator'
  | 'plugin:menu|set_as_windows_menu_for_nsapp'
  | 'plugin:menu|set_as_help_menu_for_nsapp'
  | 'plugin:menu|is_checked'
  | 'plugin:menu|set_checked'
  | 'plugin:menu|set_icon'
  | 'plugin:path|resolve_directory'
  | 'plugin:path|resolve'
  | 'plugin:path|normalize'
  | 'plugin:path|join'
  | 'plugin:path|dirname'
  | 'plugin:path|extname'
  | 'plugin:path|basename'
  | 'plugin:path|is_absolute'
  | 'plugin:resources|close'
  | 'plugin:tray|new'
  | 'plugin:tray|get_by_id'
  | 'plugin:tray|remove_by_id'
  | 'plugin:tray|set_icon'
  | 'plugin:tray|set_menu'
  | 'plugin:tray|set_tooltip'
  | 'plugin:tray|set_title'
  | 'plugin:tray|set_visible'
  | 'plugin:tray|set_temp_dir_path'
  | 'plugin:tray|set_icon_as_template'
  | 'plugin:tray|set_show_menu_on_left_click'
  | 'plugin:webview|get_all_webviews'
  | 'plugin:webview|webview_position'
  | 'plugin:webview|webview_size'
  | 'plugin:webview|internal_toggle_devtools'
  | 'plugin:webview|create_webview_window'
  | 'plugin:webview|create_webview'
  | 'plugin:webview|webview_close'
  | 'plugin:webview|set_webview_size'
  | 'plugin:webview|set_webview_position'
  | 'plugin:webview|set_webview_focus'
  | 'plugin:webview|set_webview_zoom'
  | 'plugin:webview|print'
  | 'plugin:webview|reparent'
  | 'plugin:window|get_all_windows'
  | 'plugin:window|scale_factor'
  | 'plugin:window|inner_position'
  | 'plugin:window|outer_position'
  | 'plugin:window|inner_size'
  | 'plugin:window|outer_size'
  | 'plugin:window|is_fullscreen'
  | 'plugin:window|is_minimized'
  | 'plugin:window|is_maximized'
  | 'plugin:window|is_focused'
  | 'plugin:window|is_decorated'
  | 'plugin:window|is_resizable'
  | 'plugin:window|is_maximizable'
  | 'plugin:window|is_minimizable'
  | 'plugin:window|is_closable'
  | 'plugin:window|is_visible'
  | 'plugin:window|is_enabled'
  | 'plugin:window|title'
  | 'plugin:window|current_monitor'
  | 'plugin:window|primary_monitor'
  | 'plugin:window|monitor_from_point'
  | 'plugin:window|available_monitors'
  | 'plugin:window|cursor_position'
  | 'plugin:window|theme'
  | 'plugin:window|is_always_on_top'
  | 'plugin:window|internal_toggle_maximize'
  | 'plugin:window|close'
  | 'plugin:window|create'
  | 'plugin:window|maximize'
  | 'plugin:window|minimize'
  | 'plugin:window|set_focus'
  | 'plugin:window|show'
  | 'plugin:window|unmaximize'
  | 'plugin:window|destroy'
  | 'plugin:window|hide'
  | 'plugin:window|set_size'
  | 'plugin:window|set_position'
  | 'plugin:window|set_title'
  | 'plugin:window|set_resizable'
  | 'plugin:window|set_fullscreen'
  | 'plugin:window|start_dragging'
  | 'plugin:window|toggle_maximize'
  | 'plugin:window|unminimize'
  | 'plugin:window|center'
  | 'plugin:clipboard-manager|read_text'
  | 'plugin:clipboard-manager|write_text'
  | 'plugin:clipboard-manager|read_image'
  | 'plugin:clipboard-manager|write_image'
  | 'plugin:clipboard-manager|write_html'
  | 'plugin:clipboard-manager|clear'
  | 'plugin:deep-link|get_current'
  | 'plugin:deep-link|register'
  | 'plugin:deep-link|unregister'
  | 'plugin:deep-link|is_registered'
  | 'plugin:dialog|ask'
  | 'plugin:dialog|confirm'
  | 'plugin:dialog|message'
  | 'plugin:dialog|open'
  | 'plugin:dialog|save'
  | 'plugin:process|exit'
  | 'plugin:process|restart'
  | 'plugin:shell|open'
  | 'plugin:shell|execute'
  | 'plugin:shell|spawn'
  | 'plugin:shell|kill'
  | 'plugin:shell|stdin_write'
  | 'plugin:sql|close'
  | 'plugin:sql|load'
  | 'plugin:sql|select'
  | 'plugin:sql|execute'
  | 'plugin:updater|check'
  | 'plugin:updater|download'
  | 'plugin:updater|install'
  | 'plugin:updater|download_and_install'
  | 'plugin:upload|upload'
  | 'plugin:upload|download'
