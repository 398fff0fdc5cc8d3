// The shop-name dialog: an empty name is ignored; the brand and the customers view follow a new one.

import { S } from '../../ledger/state';
import { updateShopName } from '../../operations/operations';
import { closeM, mFld, openDialog } from '../dialog';
import { byId } from '../dom';
import { renderAll, toast } from '../shell';

export function mShop(): void {
  const body =
    mFld('m-shop', 'Mağaza Adı', 'Məs: Əli Market', S.shopName) +
    '<button class="btn-pri" data-action="m-save">Yadda Saxla</button>';
  openDialog('Mağaza Adı', body, {
    'm-save': () => {
      const name = byId<HTMLInputElement>('m-shop').value.trim();
      if (name === '') return;
      updateShopName(name);
      toast('Ad yeniləndi');
      closeM();
      renderAll();
    },
  });
}
