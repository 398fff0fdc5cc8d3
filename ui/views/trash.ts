// The trash: removed customers, each with its restore button.

import { pageHeader } from '../markup';
import type { View } from '../shell';

export const trashView: View = { draw: () => pageHeader('Silinmişlər', 'Silinmiş Müştərilər') };
