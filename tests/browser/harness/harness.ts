// The page as shipped, with its inner parts reachable from a test or a benchmark: the ledger, the
// view state, the shell, the server-id replacement and the operations. Built only for tests (tests/browser/harness/vite.config.ts).

import '../../../ui/main';
import { S } from '../../../ledger/state';
import { addCustomer, addTransaction } from '../../../operations/operations';
import { remapTempId } from '../../../sync/remap';
import { ccH } from '../../../ui/card';
import { mConfirm } from '../../../ui/dialog';
import { renderAll, toast } from '../../../ui/shell';
import { UI } from '../../../ui/viewState';
import { refreshCustList } from '../../../ui/views/customers';

declare global {
  interface Window {
    tarvela: {
      S: typeof S;
      UI: typeof UI;
      renderAll: typeof renderAll;
      refreshCustList: typeof refreshCustList;
      toast: typeof toast;
      ccH: typeof ccH;
      mConfirm: typeof mConfirm;
      remapTempId: typeof remapTempId;
      addCustomer: typeof addCustomer;
      addTransaction: typeof addTransaction;
    };
  }
}

window.tarvela = {
  S,
  UI,
  renderAll,
  refreshCustList,
  toast,
  ccH,
  mConfirm,
  remapTempId,
  addCustomer,
  addTransaction,
};
