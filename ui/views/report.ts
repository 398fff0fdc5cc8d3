// The report view: this month's figures, the twelve-month chart and the month history.

import { pageHeader } from '../markup';
import type { View } from '../shell';

export const reportView: View = { draw: () => pageHeader('Hesabat', 'Hesabat Paneli') };
