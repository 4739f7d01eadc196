// The overlays every chart draws, in drawing order within each layer (overlay.js says what an
// overlay is). A new drawn feature adds its overlay here.

import { alertBells } from './alert-bells.js';
import { bigTrades, bigTradeTip } from './big-trades.js';
import { breakRetest } from './break-retest.js';
import { crosshair } from './crosshair.js';
import { deltaPane, deltaReadout } from './delta.js';
import { drawings, drawingsInMotion } from './drawings.js';
import { fairValueGaps } from './fair-value-gaps.js';
import { fillLabel, fillMarks } from './fills.js';
import { emBand, keyLevels, roundNumbers } from './key-levels.js';
import { levelRetests } from './level-retests.js';
import { levelSweeps } from './level-sweeps.js';
import { replayPosition } from './replay-position.js';
import { scriptPane } from './script-pane.js';
import { scriptPlots } from './script-plots.js';
import { supplyDemandZones } from './supply-demand.js';
import { fixedProfiles, profileTip, sessionProfile } from './volume-profiles.js';
import { volumeColumns, volumeHeader, volumeNewest } from './volume.js';
import { vwapLine, vwapMarks, vwapNewest } from './vwap.js';

export const standardOverlays = Object.freeze([
  // under the candles, in the price pane and the lower panes
  roundNumbers,
  emBand,
  keyLevels,
  supplyDemandZones,
  fairValueGaps,
  levelSweeps,
  levelRetests,
  breakRetest,
  sessionProfile,
  vwapMarks,
  volumeColumns,
  volumeNewest,
  deltaPane,
  scriptPane,
  // over the candles
  vwapLine,
  vwapNewest,
  scriptPlots,
  fillMarks,
  bigTrades,
  replayPosition,
  drawings,
  fixedProfiles,
  drawingsInMotion,
  // the pointer canvas
  volumeHeader,
  deltaReadout,
  fillLabel,
  bigTradeTip,
  profileTip,
  alertBells,
  crosshair,
]);
